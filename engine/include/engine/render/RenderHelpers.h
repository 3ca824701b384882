// Small pieces every renderer shares: pixel rounding, texture names in log lines,
// and a read-back frame written as a screenshot.
// Depends on: render (Texture), io (ImageCodec).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/base/Math.h"
#include "engine/io/ImageCodec.h"
#include "engine/render/Texture.h"

namespace engine {

// Float to a pixel edge; clamped first so lround never sees a value it cannot hold.
int toPixel(float v);
// The pixel edge at or after v: a pixel belongs to a span when its centre does, the
// rule the triangle rasterizer fills by, so fills, copies and clips agree.
int pixelEdge(float v);
// A design-space clip in output pixels (y down), cut on the same pixel edges as every
// fill and copy; nullopt for a clip with a non-finite edge (its contents are hidden).
struct PixelBox {
    int x = 0, y = 0, w = 0, h = 0;
};
std::optional<PixelBox> clipToPixels(const Rect& clip, const Size& design, float sx, float sy);
// A texture as log lines name it: its file, or its number.
std::string textureLabel(const Texture* t);
// Reads the frame with `read` (which says why when there is none) and writes it as a
// PNG, atomically. False, logged with the path, on any failure.
bool writeScreenshot(const std::string& path,
                     const std::function<std::optional<Image>(std::string& why)>& read);

}  // namespace engine
