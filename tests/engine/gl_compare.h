// What the GL tests share: an off-screen GL ES 2 context on Mesa's software
// driver, a queue drawn by the GL renderer and by the software one, and the
// pixel comparison that holds them to each other.
//
// The tolerance: a pixel "differs" when a channel is more than 4/255 off, and
// at most 1 % of a frame's pixels may differ. Both renderers round blends to
// 8 bits, in a different order (the software renderer un-premultiplies
// premultiplied images and blends straight, GL blends them premultiplied),
// which stays within 2/255 per blend and 4/255 after a few stacked layers.
// The GL renderer places one-colour quads as the software one does, so what
// is left is the odd edge pixel and the glow of premultiplied texels under a
// vertex of no alpha, which only GL can add: the shipped rooms differ on
// under 0.1 % of their pixels, far under 1 %, while a sprite drawn wrong,
// missing or a pixel off covers more.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "engine/gles/EglContext.h"
#include "engine/gles/GlRenderer.h"
#include "engine/io/ImageCodec.h"
#include "engine/render/RenderQueue.h"
#include "engine/render/SdlRenderer.h"

namespace gltest {

inline constexpr int kChannelTolerance = 4;
inline constexpr double kShareTolerance = 0.01;

struct Diff {
    int maxChannel = 0;
    size_t over = 0;  // pixels with a channel off by more than kChannelTolerance
    size_t pixels = 0;
    int firstX = -1, firstY = -1;
    double share() const { return pixels ? double(over) / double(pixels) : 0; }
    bool withinTolerance() const { return share() <= kShareTolerance; }
    std::string describe() const {
        std::ostringstream s;
        s << over << " of " << pixels << " pixels differ by more than " << kChannelTolerance
          << "/255 (" << share() * 100 << " %), worst " << maxChannel << "/255";
        if (firstX >= 0) s << ", first at " << firstX << "," << firstY;
        return s.str();
    }
};

// Colour channels only: read-backs are opaque.
inline Diff compare(const engine::Image& a, const engine::Image& b) {
    Diff d;
    if (a.width != b.width || a.height != b.height) {
        d.pixels = d.over = 1;
        d.maxChannel = 255;
        return d;
    }
    d.pixels = size_t(a.width) * size_t(a.height);
    for (size_t i = 0; i < d.pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c])));
        d.maxChannel = std::max(d.maxChannel, worst);
        if (worst > kChannelTolerance) {
            if (d.over == 0) {
                d.firstX = int(i % size_t(a.width));
                d.firstY = int(i / size_t(a.width));
            }
            ++d.over;
        }
    }
    return d;
}

// A GL renderer in a pbuffer of its own, frames kept for reading.
struct GlTarget {
    std::unique_ptr<engine::EglPbuffer> pbuffer;
    std::unique_ptr<engine::GlRenderer> gl;
    std::string error;

    GlTarget(int w, int h) {
        pbuffer = engine::EglPbuffer::create(w, h, &error);
        if (!pbuffer) return;
        gl = engine::GlRenderer::create(engine::eglBinding(), &error);
        if (!gl) return;
        gl->setOutputSize(w, h);
        gl->setFramesKept(true);
    }
    explicit operator bool() const { return bool(gl); }

    std::optional<engine::Image> draw(const engine::RenderQueue& q, engine::Size design,
                                      engine::Color4B clear = {0, 0, 0, 255}) {
        pbuffer->makeCurrent();
        gl->render(q, design, clear);
        return gl->readPixels();
    }
};

inline std::optional<engine::Image> drawSoftware(const engine::RenderQueue& q, int w, int h,
                                                 engine::Size design, bool keepAspect = false,
                                                 engine::Color4B clear = {0, 0, 0, 255}) {
    auto r = engine::SdlRenderer::createOffscreen(w, h);
    if (!r) return std::nullopt;
    r->setKeepAspect(keepAspect);
    r->render(q, design, clear);
    return r->readPixels();
}

inline const uint8_t* at(const engine::Image& img, int x, int y) {
    return img.rgba.data() + (size_t(y) * size_t(img.width) + size_t(x)) * 4;
}

}  // namespace gltest
