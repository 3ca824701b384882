// The software rasterizer: solid fills, upright image copies (scaled by nearest
// texel, mirrored) and turned image quads drawn straight into a plain buffer of
// 32-bit pixels, blended with straight alpha as SDL's software renderer blends.
// Blending goes four pixels at a time where the CPU has SSE2; every path has a
// one-pixel-at-a-time twin that gives the same pixels (the tests hold them to it).
//
// Pixels and texels are 32-bit words 0xAARRGGBB (SDL's ARGB8888). A texel source
// may be one column and one row wider than the image it holds (a replicated
// edge): the copies read only the rectangle they are given.
// Depends on: base (Math).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/base/Math.h"

namespace engine::soft {

// Rows of 32-bit pixels, `pitch` bytes apart (at least width * 4).
struct PixelBuffer {
    uint32_t* pixels = nullptr;
    size_t pitch = 0;
    int width = 0, height = 0;
    uint32_t* row(int y) const {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + size_t(y) * pitch);
    }
};

// The same for texels that are only read.
struct TexelBuffer {
    const uint32_t* pixels = nullptr;
    size_t pitch = 0;
    int width = 0, height = 0;
    const uint32_t* row(int y) const {
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                 size_t(y) * pitch);
    }
};

// Whole-pixel rectangle; empty when w or h is not positive.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// A pixel 0xAARRGGBB from its channels.
constexpr uint32_t packPixel(Color4B c) {
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}
constexpr Color4B unpackPixel(uint32_t p) {
    return Color4B{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)};
}

// x * y / 255, rounded, for x, y in 0..255.
constexpr uint32_t mul255(uint32_t x, uint32_t y) {
    const uint32_t v = x * y + 128;
    return (v + (v >> 8)) >> 8;
}

// Texel p, its channels multiplied by m, blended over q with straight alpha:
// colour (s a + d (255 - a)) / 255 rounded once, alpha a + d.a (255 - a) / 255.
constexpr uint32_t blendPixel(uint32_t p, Color4B m, uint32_t q) {
    const uint32_t sa = mul255(p >> 24, m.a);
    if (sa == 0) return q;
    const uint32_t sr = mul255((p >> 16) & 255, m.r), sg = mul255((p >> 8) & 255, m.g),
                   sb = mul255(p & 255, m.b);
    if (sa == 255) return 0xff000000u | sr << 16 | sg << 8 | sb;
    const uint32_t inv = 255 - sa;
    auto mix = [&](uint32_t sc, uint32_t dc) {
        const uint32_t t = sc * sa + dc * inv + 128;
        return (t + (t >> 8)) >> 8;
    };
    return (sa + mul255(q >> 24, inv)) << 24 | mix(sr, (q >> 16) & 255) << 16 |
           mix(sg, (q >> 8) & 255) << 8 | mix(sb, q & 255);
}

// Colour c blended over q as SDL's blended fill does it: c premultiplied and
// q scaled by 255 - a, each truncated, then added.
constexpr uint32_t fillPixel(Color4B c, uint32_t q) {
    const uint32_t inv = 255u - c.a;
    auto mix = [&](uint32_t sc, uint32_t dc) { return sc * c.a / 255 + dc * inv / 255; };
    return (c.a + (q >> 24) * inv / 255) << 24 | mix(c.r, (q >> 16) & 255) << 16 |
           mix(c.g, (q >> 8) & 255) << 8 | mix(c.b, q & 255);
}

// blendPixel over a run: dst[i] = blendPixel(src[i], m, dst[i]).
void blendSpan(const uint32_t* src, uint32_t* dst, int n, Color4B m);
// fillPixel over a run: dst[i] = fillPixel(c, dst[i]).
void fillSpan(uint32_t* dst, int n, Color4B c);

// The texels of one row of an image that are not fully transparent lie in
// [first, end); none when end <= first.
struct RowSpan {
    int first = 0, end = 0;
};

// The spans of every row of an RGBA8 image (w x h, rows top to bottom).
std::vector<RowSpan> visibleSpans(const uint8_t* rgba, int w, int h);

// An upright copy: the texels of `src` stretched over `dst` in whole pixels, the
// texel for a pixel the one under its centre; mirrored across on flipX, up and
// down on flipY; every channel multiplied by `mod`. `opaque` says every texel
// of the image has full alpha (it is then copied, not blended, when mod is white).
// `rows`, when given, holds the image's RowSpan for each texel row: pixels that
// show only clear texels are not visited.
struct Copy {
    PixelRect src, dst;
    bool flipX = false, flipY = false;
    Color4B mod;
    bool opaque = false;
    const RowSpan* rows = nullptr;
};

// A corner of a turned quad: its pixel position and its texel coordinates.
struct Corner {
    float x = 0, y = 0;
    float u = 0, v = 0;
};

// Draws into one pixel buffer, cut to an area of it. Keeps its scratch memory
// between calls, so one is made per output and reused frame after frame.
class Rasterizer {
public:
    void setTarget(const PixelBuffer& target);
    // The drawable part of the target, end exclusive; the whole target after setTarget.
    void setArea(const PixelRect& area);
    const PixelBuffer& target() const { return target_; }

    // Every pixel of `r` set to `c`, alpha included (no blending).
    void clear(const PixelRect& r, Color4B c);
    // `c` blended over `r` (fillPixel); an opaque colour replaces what is there.
    void fill(const PixelRect& r, Color4B c);
    // An upright image copy, see Copy.
    void copy(const TexelBuffer& texels, const Copy& c);
    // A quad a-b-c-d (two triangles a-b-c and a-c-d) of texels, every channel
    // multiplied by `mod`. Texel coordinates are clamped to `src`. A pixel
    // belongs to a triangle when its centre is inside, or on a top or left
    // edge: triangles that share an edge share no pixel and leave no gap.
    void quad(const TexelBuffer& texels, const PixelRect& src, const Corner corners[4],
              Color4B mod);

private:
    void triangle(Corner p0, Corner p1, Corner p2, const TexelBuffer& texels, const PixelRect& src,
                  Color4B mod);
    struct TexelRun {
        int col;     // texel column
        int start;   // its first pixel, from the start of the run
        int pixels;  // how many pixels of the row show it
    };
    struct Group {
        int base;     // texel column of the group's first pixel
        int pattern;  // which of the next three texels the other pixels show; -1: one by one
    };
    void planGroups(bool enlarged, int rowTexels);
    // Texels of runs [first, end), pixels [from, to) of the run, into run_.
    void gatherRow(const uint32_t* texelRow, size_t first, size_t end, int from, int to);
    std::pair<size_t, size_t> runsWithin(int lo, int hi, bool falling) const;
    PixelBuffer target_;
    int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;  // the area
    std::vector<TexelRun> texelRuns_;        // a copy's texel columns, left to right
    std::vector<int> cols_;                  // the texel column of each pixel of the run
    std::vector<Group> groups_;              // an enlarged copy's run, four pixels a group
    std::vector<uint32_t> run_;              // texels gathered for one row
};

}  // namespace engine::soft
