/*
 * Shared helpers for renderers: they round design coordinates to whole pixels under one rule, name
 * textures for the log and write screenshots. Both edges of a clip go through pixelEdge, so
 * rectangles that share an edge neither overlap nor leave a gap.
 */
#include "engine/render/RenderHelpers.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"

namespace engine {

// The clamp keeps the result within int; NaN and infinities become 0.
int toPixel(float v) {
    if (!std::isfinite(v)) return 0;
    return int(std::lround(std::clamp(v, -1e9f, 1e9f)));
}

// A pixel counts when its centre is inside: a left edge at 2.5 gives 2, one at 2.6 gives 3.
int pixelEdge(float v) { return toPixel(std::ceil(v - 0.5f)); }

std::optional<PixelBox> clipToPixels(const Rect& c, const Size& design, float sx, float sy) {
    if (!std::isfinite(c.origin.x) || !std::isfinite(c.origin.y) || !std::isfinite(c.size.width) ||
        !std::isfinite(c.size.height))
        return std::nullopt;
    int x0 = pixelEdge(c.getMinX() * sx), x1 = pixelEdge(c.getMaxX() * sx);
    // Design y grows upwards and pixel y downwards: with height 100, sy 2 and a clip from 10 to
    // 30, the box runs from 140 to 180.
    int y0 = pixelEdge((design.height - c.getMaxY()) * sy);
    int y1 = pixelEdge((design.height - c.getMinY()) * sy);
    return PixelBox{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

std::string textureLabel(const Texture* t) {
    return t->getName().empty() ? "texture #" + std::to_string(t->getId())
                                : printable(t->getName());
}

bool writeScreenshot(const std::string& path,
                     const std::function<std::optional<Image>(std::string& why)>& read) {
    if (path.empty()) {
        ENGINE_ERROR("screenshot: no file name given");
        return false;
    }
    std::string why;
    auto img = read(why);
    if (!img) {
        ENGINE_ERROR("screenshot %s: %s", path.c_str(), why.c_str());
        return false;
    }
    // Screenshots are read by tests and people, never shipped: zlib's fastest level
    // writes one in a few milliseconds where the smallest takes hundreds.
    std::string png = encodePng(*img, 1);
    if (png.empty()) {
        ENGINE_ERROR("screenshot %s: PNG encoding failed", path.c_str());
        return false;
    }
    if (!atomicWriteFile(path, png)) {
        ENGINE_ERROR("screenshot %s: the file could not be written", path.c_str());
        return false;
    }
    return true;
}

}  // namespace engine
