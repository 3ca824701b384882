/*
 * Fits a design into a surface at one scale, centred, and maps surface points through that fit.
 */
#include "engine/render/Letterbox.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
bool drawable(Size s) {
    return std::isfinite(s.width) && std::isfinite(s.height) && s.width > 0 && s.height > 0;
}
}  // namespace

Rect letterboxRect(Size surface, Size design) {
    if (!drawable(surface) || !drawable(design)) return Rect(0, 0, surface.width, surface.height);
    // The smaller ratio lets both sides fit: 400x200 in 800x600 scales by 2, giving 800x400 at y
    // 100.
    float scale = std::min(surface.width / design.width, surface.height / design.height);
    // Whole units, at least one, never past the surface.
    float w = std::clamp(std::round(design.width * scale), 1.0f, surface.width);
    float h = std::clamp(std::round(design.height * scale), 1.0f, surface.height);
    float x = std::floor((surface.width - w) / 2);
    float y = std::floor((surface.height - h) / 2);
    return Rect(x, y, w, h);
}

// Stretches the picture box over the whole surface, so points in the bars land outside it: with
// 400x200 in 800x600, y 50 becomes -75.
Vec2 throughLetterbox(Vec2 p, Size surface, Size design) {
    Rect r = letterboxRect(surface, design);
    if (r.size.width <= 0 || r.size.height <= 0) return p;
    return Vec2((p.x - r.origin.x) * surface.width / r.size.width,
                (p.y - r.origin.y) * surface.height / r.size.height);
}

}  // namespace engine
