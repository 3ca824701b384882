// The software rasterizer on plain buffers: its four-at-a-time blends and fills
// against their one-pixel forms for every alpha, the fill against SDL's own, and
// its copies and turned quads against a plain reference drawn pixel by pixel.
#include "engine/render/SoftRaster.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace engine;
using namespace engine::soft;

namespace {

// Texels and pixels of every kind a run meets: a seeded mix, so that groups of four
// come out all clear, all opaque and mixed, with lengths that leave a tail.
std::vector<uint32_t> mixedPixels(size_t n, uint32_t seed, int alpha = -1) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = rng();
        if (alpha >= 0) {
            p = (p & 0xffffffu) | uint32_t(alpha) << 24;
        } else if ((i / 4) % 3 == 0) {
            p = (p & 0xffffffu) | ((i / 8) % 2 ? 0xff000000u : 0u);  // whole groups clear or opaque
        }
        out[i] = p;
    }
    return out;
}

const Color4B kMods[] = {{255, 255, 255, 255}, {255, 255, 255, 128}, {200, 100, 50, 255},
                         {0, 0, 0, 255},       {90, 255, 30, 7},     {255, 255, 255, 0}};

TEST(SoftBlend, SpansMatchOnePixelAtATimeForEveryAlphaAndTint) {
    for (const Color4B m : kMods) {
        for (int a = 0; a < 256; ++a) {
            SCOPED_TRACE(testing::Message() << "alpha " << a << " mod " << int(m.r) << ","
                                            << int(m.g) << "," << int(m.b) << "," << int(m.a));
            for (int n : {1, 3, 4, 7, 37}) {
                const auto src = mixedPixels(size_t(n), uint32_t(a * 7 + n), a);
                auto dst = mixedPixels(size_t(n), uint32_t(a * 11 + n));
                auto want = dst;
                for (int i = 0; i < n; ++i)
                    want[size_t(i)] = blendPixel(src[size_t(i)], m, want[size_t(i)]);
                blendSpan(src.data(), dst.data(), n, m);
                ASSERT_EQ(dst, want) << "run of " << n;
            }
        }
        // Runs where whole groups are clear or opaque take shortcuts: the same pixels.
        const auto src = mixedPixels(203, 5);
        auto dst = mixedPixels(203, 6);
        auto want = dst;
        for (size_t i = 0; i < src.size(); ++i) want[i] = blendPixel(src[i], m, want[i]);
        blendSpan(src.data(), dst.data(), int(src.size()), m);
        EXPECT_EQ(dst, want);
    }
}

// The one-pixel blend itself: each channel the exact blend of the tinted texel,
// rounded once; alpha a + d.a (1 - a).
TEST(SoftBlend, OnePixelBlendRoundsTheExactMixOnce) {
    std::mt19937 rng(3);
    for (int a = 0; a < 256; ++a) {
        for (int k = 0; k < 64; ++k) {
            const Color4B m{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()),
                            k % 2 ? uint8_t(255) : uint8_t(rng())};
            const uint32_t p = (rng() & 0xffffffu) | uint32_t(a) << 24, q = rng();
            const Color4B s = unpackPixel(p), d = unpackPixel(q),
                          got = unpackPixel(blendPixel(p, m, q));
            auto tint = [](int c, int by) { return std::lround(c * by / 255.0); };
            const long sa = tint(a, m.a);
            if (sa == 0) {
                EXPECT_EQ(blendPixel(p, m, q), q);
                continue;
            }
            auto mix = [&](int sc, int by, int dc) {
                return (double(tint(sc, by)) * sa + dc * (255.0 - sa)) / 255;
            };
            EXPECT_LE(std::abs(got.r - mix(s.r, m.r, d.r)), 0.5);
            EXPECT_LE(std::abs(got.g - mix(s.g, m.g, d.g)), 0.5);
            EXPECT_LE(std::abs(got.b - mix(s.b, m.b, d.b)), 0.5);
            EXPECT_EQ(got.a, sa + tint(d.a, int(255 - sa)));
        }
    }
}

TEST(SoftFill, SpansMatchOnePixelAtATimeForEveryAlpha) {
    for (int a = 0; a < 256; ++a) {
        for (const Color4B c :
             {Color4B{0, 0, 0, 0}, Color4B{255, 255, 255, 0}, Color4B{200, 30, 140, 0}}) {
            const Color4B colour{c.r, c.g, c.b, uint8_t(a)};
            for (int n : {1, 5, 64, 67}) {
                auto dst = mixedPixels(size_t(n), uint32_t(a + n));
                auto want = dst;
                for (auto& q : want) q = fillPixel(colour, q);
                fillSpan(dst.data(), n, colour);
                ASSERT_EQ(dst, want) << "alpha " << a << " run of " << n;
            }
        }
    }
}

// A blended fill must look as SDL's software renderer fills, the reference the
// screens were drawn with.
TEST(SoftFill, MatchesSdlsBlendedFill) {
    const int w = 256, h = 4;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(surface);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    ASSERT_TRUE(sdl);
    const auto before = mixedPixels(size_t(w) * h, 9);
    for (int a : {1, 64, 77, 128, 200, 254, 255}) {
        for (const Color4B c :
             {Color4B{0, 0, 0, 0}, Color4B{255, 255, 255, 0}, Color4B{13, 180, 250, 0}}) {
            SCOPED_TRACE(testing::Message() << "alpha " << a);
            auto* px = static_cast<uint32_t*>(surface->pixels);
            std::copy(before.begin(), before.end(), px);
            SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(sdl, c.r, c.g, c.b, uint8_t(a));
            SDL_RenderFillRect(sdl, nullptr);
            SDL_RenderFlush(sdl);
            auto ours = before;
            Rasterizer raster;
            raster.setTarget(PixelBuffer{ours.data(), size_t(w) * 4, w, h});
            raster.fill(PixelRect{0, 0, w, h}, Color4B{c.r, c.g, c.b, uint8_t(a)});
            ASSERT_EQ(std::vector<uint32_t>(px, px + before.size()), ours);
        }
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
}

// A small image with what copies meet: clear rows and columns, translucent texels,
// an opaque texel here and there; one spare column and row past it, as uploads have.
struct Image {
    int w, h;
    std::vector<uint32_t> texels;  // (w + 1) x (h + 1)
    std::vector<RowSpan> spans;
    TexelBuffer buffer() const {
        return TexelBuffer{texels.data(), size_t(w + 1) * 4, w + 1, h + 1};
    }
};

Image makeImage(int w, int h, bool opaque, uint32_t seed) {
    Image img{w, h, std::vector<uint32_t>(size_t(w + 1) * size_t(h + 1), 0xdeadbeefu), {}};
    std::mt19937 rng(seed);
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p = rng();
            if (opaque)
                p |= 0xff000000u;
            else if (y == 1 || x == 0 || x == w - 1 || (x + y) % 5 == 0)
                p &= 0xffffffu;  // clear
            img.texels[size_t(y) * size_t(w + 1) + size_t(x)] = p;
            const Color4B c = unpackPixel(p);
            uint8_t* q = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
        }
    img.spans = visibleSpans(rgba.data(), w, h);
    return img;
}

// The texel under a pixel centre, counted from the rectangle's start.
int texelUnder(int pixel, int dstFrom, int dstSize, int srcSize) {
    return int(std::floor((pixel - dstFrom + 0.5) * srcSize / dstSize));
}

void referenceCopy(std::vector<uint32_t>& out, int outW, const PixelRect& area, const Image& img,
                   const Copy& c) {
    for (int y = std::max(area.y, c.dst.y); y < std::min(area.y + area.h, c.dst.y + c.dst.h); ++y)
        for (int x = std::max(area.x, c.dst.x); x < std::min(area.x + area.w, c.dst.x + c.dst.w);
             ++x) {
            int i = texelUnder(x, c.dst.x, c.dst.w, c.src.w);
            int j = texelUnder(y, c.dst.y, c.dst.h, c.src.h);
            if (c.flipX) i = c.src.w - 1 - i;
            if (c.flipY) j = c.src.h - 1 - j;
            const uint32_t t = img.texels[size_t(c.src.y + j) * size_t(img.w + 1) + c.src.x + i];
            uint32_t& q = out[size_t(y) * size_t(outW) + size_t(x)];
            q = blendPixel(t, c.mod, q);
        }
}

TEST(SoftCopy, ScaledMirroredAndClippedCopiesMatchAPlainReference) {
    const int outW = 61, outH = 47;
    const Image translucent = makeImage(9, 7, false, 1), opaque = makeImage(9, 7, true, 2);
    struct Case {
        const char* what;
        PixelRect src, dst;
        bool flipX, flipY;
        Color4B mod;
    };
    const Case cases[] = {
        {"unscaled", {0, 0, 9, 7}, {5, 4, 9, 7}, false, false, {255, 255, 255, 255}},
        {"enlarged 2.25x", {0, 0, 8, 4}, {3, 2, 18, 9}, false, false, {255, 255, 255, 255}},
        {"enlarged 1.5x, tinted", {1, 2, 6, 4}, {0, 0, 9, 6}, false, false, {40, 200, 90, 255}},
        {"shrunk", {0, 0, 9, 7}, {10, 10, 4, 3}, false, false, {255, 255, 255, 255}},
        {"enlarged 5x, faded", {2, 1, 3, 3}, {20, 1, 15, 15}, false, false, {255, 255, 255, 90}},
        {"mirrored across", {0, 0, 9, 7}, {2, 30, 20, 11}, true, false, {255, 255, 255, 255}},
        {"mirrored both ways", {1, 0, 7, 7}, {30, 20, 7, 13}, true, true, {255, 255, 255, 200}},
        {"mirrored, enlarged 6x", {1, 1, 3, 2}, {5, 5, 18, 12}, true, false, {255, 255, 255, 255}},
        {"half off the edges", {0, 0, 9, 7}, {-10, -6, 27, 21}, false, false, {255, 255, 255, 255}},
        {"past the far edges", {0, 0, 9, 7}, {50, 40, 30, 30}, true, false, {255, 255, 255, 255}},
    };
    for (const PixelRect area : {PixelRect{0, 0, outW, outH}, PixelRect{7, 5, 23, 19}}) {
        for (const Case& k : cases) {
            for (const Image* img : {&translucent, &opaque}) {
                for (bool spans : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << k.what << (img == &opaque ? ", opaque" : ", translucent")
                                 << (spans ? ", clear texels skipped" : "") << ", area from "
                                 << area.x);
                    Copy c{k.src,
                           k.dst,
                           k.flipX,
                           k.flipY,
                           k.mod,
                           img == &opaque,
                           spans && img != &opaque ? img->spans.data() : nullptr};
                    auto out = mixedPixels(size_t(outW) * outH, 77, 255);
                    auto want = out;
                    Rasterizer raster;
                    raster.setTarget(PixelBuffer{out.data(), size_t(outW) * 4, outW, outH});
                    raster.setArea(area);
                    raster.copy(img->buffer(), c);
                    referenceCopy(want, outW, area, *img, c);
                    ASSERT_EQ(out, want);
                }
            }
        }
    }
}

// A buffer with rows longer than the picture (a viewport inside a larger surface):
// drawing stays inside the picture's rows and columns.
TEST(SoftCopy, KeepsToItsTargetInsideALargerSurface) {
    const int surfaceW = 40, surfaceH = 30;
    std::vector<uint32_t> surface(size_t(surfaceW) * surfaceH, 0xff112233u);
    const Image img = makeImage(4, 4, true, 4);
    Rasterizer raster;
    raster.setTarget(
        PixelBuffer{surface.data() + size_t(5 * surfaceW + 6), size_t(surfaceW) * 4, 20, 10});
    raster.copy(img.buffer(), Copy{{0, 0, 4, 4}, {-8, -8, 40, 40}, false, false, {}, true});
    raster.fill(PixelRect{-100, -100, 1000, 1000}, Color4B{255, 0, 0, 128});
    for (int y = 0; y < surfaceH; ++y)
        for (int x = 0; x < surfaceW; ++x) {
            const bool inside = x >= 6 && x < 26 && y >= 5 && y < 15;
            EXPECT_EQ(surface[size_t(y) * surfaceW + x] == 0xff112233u, !inside) << x << "," << y;
        }
}

// A turned quad: every pixel whose centre is inside is drawn once, from the texel
// under it, and nothing outside; pixels whose centre is on the very edge may go
// either way. Texel coordinates past the source rectangle are clamped to it.
TEST(SoftQuad, TurnedQuadsDrawEachPixelInsideOnceFromTheTexelUnderIt) {
    const int outW = 64, outH = 64;
    const Image img = makeImage(8, 8, false, 8);
    for (float turn : {0.0f, 17.0f, 45.0f, 90.0f, 151.0f}) {
        SCOPED_TRACE(testing::Message() << "turn " << turn);
        const double r = turn * M_PI / 180, cs = std::cos(r), sn = std::sin(r);
        Corner k[4];
        const double local[4][2] = {{-20, -14}, {20, -14}, {20, 14}, {-20, 14}};
        for (int i = 0; i < 4; ++i) {
            const double lx = local[i][0], ly = local[i][1];
            k[i] = Corner{std::trunc(float(32 + lx * cs - ly * sn)),
                          std::trunc(float(32 + lx * sn + ly * cs)), i == 1 || i == 2 ? 8.0f : 0,
                          i >= 2 ? 8.0f : 0};
        }
        // Whole-pixel corners of a parallelogram: both triangles map texels alike.
        k[2].x = k[1].x + k[3].x - k[0].x;
        k[2].y = k[1].y + k[3].y - k[0].y;
        const Color4B m{255, 255, 255, 160};
        auto out = mixedPixels(size_t(outW) * outH, 12, 255);
        const auto before = out;
        Rasterizer raster;
        raster.setTarget(PixelBuffer{out.data(), size_t(outW) * 4, outW, outH});
        raster.quad(img.buffer(), PixelRect{0, 0, 8, 8}, k, m);
        // Where a pixel centre lies against the quad's edges, in double precision.
        auto side = [&](int a, int b, double px, double py) {
            const double ex = k[b].x - k[a].x, ey = k[b].y - k[a].y;
            return (ex * (py - k[a].y) - ey * (px - k[a].x)) / std::hypot(ex, ey);
        };
        const double orient = side(0, 1, k[2].x, k[2].y) > 0 ? 1 : -1;
        int drawn = 0;
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                double nearest = 1e9;
                for (int e = 0; e < 4; ++e)
                    nearest = std::min(nearest, orient * side(e, (e + 1) % 4, px, py));
                const size_t at = size_t(y) * outW + size_t(x);
                if (std::abs(nearest) < 1e-3) continue;  // on an edge
                if (nearest < 0) {
                    EXPECT_EQ(out[at], before[at]) << "outside " << x << "," << y;
                    continue;
                }
                // The texel under the centre: invert the corner map (a parallelogram here).
                const double ux = k[1].x - k[0].x, uy = k[1].y - k[0].y;
                const double vx = k[3].x - k[0].x, vy = k[3].y - k[0].y;
                const double det = ux * vy - uy * vx;
                const double s = ((px - k[0].x) * vy - (py - k[0].y) * vx) / det;
                const double t = (ux * (py - k[0].y) - uy * (px - k[0].x)) / det;
                const double tu = s * 8, tv = t * 8;
                // Texel borders are as close calls as edges.
                if (std::abs(tu - std::round(tu)) < 1e-3 || std::abs(tv - std::round(tv)) < 1e-3)
                    continue;
                const int tx = std::clamp(int(tu), 0, 7), ty = std::clamp(int(tv), 0, 7);
                EXPECT_EQ(out[at],
                          blendPixel(img.texels[size_t(ty) * 9 + size_t(tx)], m, before[at]))
                    << "inside " << x << "," << y;
                ++drawn;
            }
        EXPECT_GT(drawn, 800);  // of 1120 inside, less the close calls
    }
}

}  // namespace

// Pieces that share an edge (a sliced prop, a skeleton's parts): a pixel whose
// centre is on the shared edge belongs to one of them, so it is blended once, and
// no pixel anywhere is blended twice.
TEST(SoftQuad, PiecesSharingAnEdgeBlendEachPixelOnce) {
    const int outW = 48, outH = 48;
    const std::vector<uint32_t> texels(9, 0x80ff8040u);  // 2 x 2, one colour
    const TexelBuffer image{texels.data(), 12, 3, 3};
    // The shared edge runs from (10, 10) to (30, 30): through pixel centres.
    const Corner a[4] = {{0, 20, 0, 0}, {10, 10, 2, 0}, {30, 30, 2, 2}, {20, 40, 0, 2}};
    const Corner b[4] = {{10, 10, 0, 0}, {20, 0, 2, 0}, {40, 20, 2, 2}, {30, 30, 0, 2}};
    const Color4B white{255, 255, 255, 255};
    std::vector<uint32_t> out(size_t(outW) * outH, 0xff0000ffu);
    const uint32_t before = out[0], once = blendPixel(texels[0], white, before);
    Rasterizer raster;
    raster.setTarget(PixelBuffer{out.data(), size_t(outW) * 4, outW, outH});
    raster.quad(image, PixelRect{0, 0, 2, 2}, a, white);
    raster.quad(image, PixelRect{0, 0, 2, 2}, b, white);
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            const uint32_t got = out[size_t(y) * outW + size_t(x)];
            EXPECT_TRUE(got == before || got == once) << "blended twice at " << x << "," << y;
            if (x == y && x > 10 && x < 29) {
                EXPECT_EQ(got, once) << "on the edge at " << x;
            }
        }
}
