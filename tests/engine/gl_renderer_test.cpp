// The GL ES 2 renderer on a real GL (Mesa's software driver in a pbuffer, no
// display): blending, clipping, turned and mirrored sprites, the letterbox and
// a lost context, each held to exact colours where they are known and to the
// software renderer's picture of the same queue.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "engine/base/Log.h"
#include "engine/render/Texture.h"
#include "gl_compare.h"
#include "support/TestSupport.h"

using namespace engine;
using gltest::at;
using testsupport::LogCapture;

namespace {

constexpr int kSide = 64;
const Size kDesign(kSide, kSide);

Vertex vert(float x, float y, float u, float v, Color4B c = {255, 255, 255, 255}) {
    Vertex out;
    out.x = x;
    out.y = y;
    out.u = u;
    out.v = v;
    out.color = c;
    return out;
}

// An upright quad over [x0, x1] x [y0, y1] (design space, y up) showing the whole image.
void quad(RenderQueue& q, Texture* t, float x0, float y0, float x1, float y1,
          Color4B c = {255, 255, 255, 255}, bool flipX = false) {
    const float u0 = flipX ? 1.0f : 0.0f, u1 = flipX ? 0.0f : 1.0f;
    Vertex v[4] = {vert(x0, y0, u0, 1, c), vert(x1, y0, u1, 1, c), vert(x1, y1, u1, 0, c),
                   vert(x0, y1, u0, 0, c)};
    q.addQuad(t, v);
}

Ref<Texture> solid(int w, int h, Color4B c, bool premultiplied = false) {
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), {c.r, c.g, c.b, c.a});
    return Texture::createWithPixels(w, h, std::move(px), premultiplied);
}

// 2 x 2: red, green on the top row; blue, white below.
Ref<Texture> corners() {
    std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    return Texture::createWithPixels(2, 2, std::move(px));
}

class GlRendererTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(target_) << "no GL ES 2 context: " << target_.error; }

    // Draws with both renderers; on these small pictures the two must agree on
    // every pixel within the channel tolerance, but for `edgePixels` of them.
    Image both(const RenderQueue& q, Size design = kDesign, bool keepAspect = false,
               size_t edgePixels = 0) {
        // Not black, so bars that took the clear colour would show.
        const Color4B clear{40, 40, 40, 255};
        target_.gl->setKeepAspect(keepAspect);
        auto gl = target_.draw(q, design, clear);
        auto sw = gltest::drawSoftware(q, kSide, kSide, design, keepAspect, clear);
        EXPECT_TRUE(gl && sw);
        if (!gl || !sw) return Image{};
        gltest::Diff d = gltest::compare(*gl, *sw);
        EXPECT_LE(d.over, edgePixels) << d.describe();
        return *gl;
    }

    gltest::GlTarget target_{kSide, kSide};
};

void expectPixel(const Image& img, int x, int y, std::vector<int> want, int slack = 1) {
    ASSERT_FALSE(img.rgba.empty());
    const uint8_t* p = at(img, x, y);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(p[c]), want[size_t(c)], slack) << "pixel " << x << "," << y << " c" << c;
}

TEST_F(GlRendererTest, BlendsStraightPremultipliedAndSolidAsTheSoftwareRendererDoes) {
    auto blue = solid(4, 4, {0, 0, 255, 255});
    auto halfRed = solid(4, 4, {255, 0, 0, 128});
    auto premulRed = solid(4, 4, {128, 0, 0, 128}, true);  // the same colour premultiplied
    struct Case {
        const char* what;
        Texture* texture;
        Color4B vertex;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"straight half alpha", halfRed.get(), {255, 255, 255, 255}, {128, 0, 127}},
        {"premultiplied half alpha", premulRed.get(), {255, 255, 255, 255}, {128, 0, 127}},
        {"premultiplied, faded by the vertex", premulRed.get(), {128, 128, 128, 128}, {64, 0, 191}},
        {"solid fill", nullptr, {0, 255, 0, 64}, {0, 64, 191}},
        {"tinted opaque", blue.get(), {255, 255, 0, 255}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderQueue q;
        quad(q, blue.get(), 0, 0, kSide, kSide);
        quad(q, c.texture, 8, 8, 56, 56, c.vertex);
        Image img = both(q);
        expectPixel(img, 32, 32, c.want);
        expectPixel(img, 2, 2, {0, 0, 255}, 0);  // outside: the background only
    }
}

TEST_F(GlRendererTest, ClipsCutDrawingToTheirPixelsNestedAndEmpty) {
    auto red = solid(1, 1, {255, 0, 0, 255});
    auto green = solid(1, 1, {0, 255, 0, 255});
    RenderQueue q;
    quad(q, green.get(), 0, 0, kSide, kSide);
    q.pushClip(Rect(16, 16, 32, 16));  // design y up: rows 32..47 from the top
    quad(q, red.get(), 0, 0, kSide, kSide);
    q.pushClip(Rect(40, 0, 64, 64));  // nested: the intersection
    quad(q, green.get(), 0, 0, kSide, kSide);
    q.popClip();
    q.popClip();
    q.pushClip(Rect(10, 10, 0, 20));  // empty: nothing inside is drawn
    quad(q, red.get(), 0, 0, kSide, kSide);
    q.popClip();
    q.pushClip(Rect(0, 0, std::nanf(""), 10));  // non-finite: hidden
    quad(q, red.get(), 0, 0, kSide, kSide);
    q.popClip();
    Image img = both(q);
    expectPixel(img, 16, 32, {255, 0, 0}, 0);  // the clip's first pixel
    expectPixel(img, 39, 47, {255, 0, 0}, 0);
    expectPixel(img, 40, 40, {0, 255, 0}, 0);  // the nested clip
    expectPixel(img, 15, 40, {0, 255, 0}, 0);  // just outside
    expectPixel(img, 30, 31, {0, 255, 0}, 0);
    expectPixel(img, 30, 48, {0, 255, 0}, 0);
    expectPixel(img, 10, 40, {0, 255, 0}, 0);  // the empty one drew nothing
}

TEST_F(GlRendererTest, TurnedAndMirroredSpritesShowTheirTexelsWhereTheSoftwareOnesDo) {
    auto tex = corners();
    struct Case {
        const char* what;
        float degrees;
        bool flipX;
        std::vector<int> topLeft, bottomRight;
    };
    const Case cases[] = {
        {"upright", 0, false, {255, 0, 0}, {255, 255, 255}},
        {"mirrored", 0, true, {0, 255, 0}, {0, 0, 255}},
        {"a quarter turn", 90, false, {0, 0, 255}, {0, 255, 0}},
        {"a half turn", 180, false, {255, 255, 255}, {255, 0, 0}},
        {"a quarter turn the other way, mirrored", -90, true, {255, 0, 0}, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A square of side 32 around the centre, turned clockwise on screen by `degrees`.
        const float a = -c.degrees * float(M_PI) / 180, cs = std::cos(a), sn = std::sin(a);
        auto turn = [&](float dx, float dy, float u, float v) {
            return vert(32 + dx * cs - dy * sn, 32 + dx * sn + dy * cs, u, v);
        };
        const float u0 = c.flipX ? 1.0f : 0.0f, u1 = c.flipX ? 0.0f : 1.0f;
        Vertex v[4] = {turn(-16, -16, u0, 1), turn(16, -16, u1, 1), turn(16, 16, u1, 0),
                       turn(-16, 16, u0, 0)};
        RenderQueue q;
        q.addQuad(tex.get(), v);
        Image img = both(q);
        // Rows from the top: the square covers 16..47.
        expectPixel(img, 20, 20, c.topLeft, 0);
        expectPixel(img, 43, 43, c.bottomRight, 0);
    }
    // A turn off the axes: rasterizers may split a slanted edge's pixels their own
    // way, but inside it every texel is where the software renderer puts it.
    RenderQueue q;
    const float a = 0.5f, cs = std::cos(a), sn = std::sin(a);
    auto turn = [&](float dx, float dy, float u, float v) {
        return vert(32 + dx * cs - dy * sn, 32 + dx * sn + dy * cs, u, v);
    };
    Vertex v[4] = {turn(-20, -12, 0, 1), turn(20, -12, 1, 1), turn(20, 12, 1, 0),
                   turn(-20, 12, 0, 0)};
    q.addQuad(tex.get(), v);
    auto gl = target_.draw(q, kDesign);
    auto sw = gltest::drawSoftware(q, kSide, kSide, kDesign);
    ASSERT_TRUE(gl && sw);
    int inside = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The pixel centre in the rectangle's own frame (design space, y up).
            const float dx = float(x) + 0.5f - 32, dy = float(kSide - y) - 0.5f - 32;
            const float lx = dx * cs + dy * sn, ly = -dx * sn + dy * cs;
            const float fromEdge = std::min(20 - std::abs(lx), 12 - std::abs(ly));
            // ... and from the line between the texel columns and rows.
            const float fromSeam = std::min(std::abs(lx), std::abs(ly));
            if (fromEdge < 1.5f || fromSeam < 1.5f) continue;
            const uint8_t *g = at(*gl, x, y), *s = at(*sw, x, y);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(int(g[c]), int(s[c]), gltest::kChannelTolerance) << x << "," << y;
            inside += fromEdge > 0;
        }
    EXPECT_GT(inside, 500);  // most of the rectangle's 960 pixels were looked at
}

TEST_F(GlRendererTest, ScaledImagesPickTheNearestTexelAndTheDesignIsStretchedOrBarred) {
    auto tex = corners();
    RenderQueue q;
    quad(q, tex.get(), 0, 0, 32, 32);  // the design is 32 x 32: stretched to 64 x 64
    Image img = both(q, Size(32, 32));
    // Each texel becomes a 32-pixel block with no blend between blocks.
    expectPixel(img, 31, 31, {255, 0, 0}, 0);
    expectPixel(img, 32, 31, {0, 255, 0}, 0);
    expectPixel(img, 31, 32, {0, 0, 255}, 0);
    // A wide design kept in shape: bars above and below, black whatever the clear colour.
    // Quads and clips reaching past the design stay out of the bars.
    RenderQueue wide;
    auto green = solid(1, 1, {0, 255, 0, 255});
    quad(wide, green.get(), -30, -30, 100, 70);
    wide.pushClip(Rect(-20, -20, 200, 200));
    quad(wide, green.get(), -30, -30, 100, 70);
    wide.popClip();
    quad(wide, tex.get(), 0, 0, 64, 32);
    Image barred = both(wide, Size(64, 32), true);
    expectPixel(barred, 5, 5, {0, 0, 0}, 0);
    expectPixel(barred, 5, 20, {255, 0, 0}, 0);
    expectPixel(barred, 60, 60, {0, 0, 0}, 0);
    // Scaled by one and a half from fractional positions, mirrored or not: the same
    // texel columns and rows as the software renderer picks.
    std::vector<uint8_t> px;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            px.insert(px.end(), {uint8_t(x * 50), uint8_t(y * 50), 99, 255});
    auto steps = Texture::createWithPixels(6, 6, std::move(px));
    RenderQueue odd;
    quad(odd, steps.get(), 3.3f, 4.7f, 3.3f + 9, 4.7f + 9);
    quad(odd, steps.get(), 20.5f, 30.25f, 20.5f + 13.5f, 30.25f + 13.5f, {255, 255, 255, 255},
         true);
    quad(odd, steps.get(), 40.1f, 10.9f, 40.1f + 21, 10.9f + 15);
    both(odd, Size(50, 50));
}

// A texture whose pixels come from a source, counting how often it is asked.
struct Counted {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    Ref<Texture> texture;
    Counted() {
        auto n = calls;
        texture = Texture::createFromSource(4, 4, false, [n](std::string&) {
            ++*n;
            std::vector<uint8_t> px;
            for (int i = 0; i < 16; ++i) px.insert(px.end(), {255, 128, 0, 255});
            return std::optional<std::vector<uint8_t>>(std::move(px));
        });
    }
};

TEST_F(GlRendererTest, ALostContextUploadsEveryTextureAgainFromItsSource) {
    Counted src;
    RenderQueue q;
    quad(q, src.texture.get(), 0, 0, kSide, kSide);
    GlRenderer& gl = *target_.gl;
    auto first = target_.draw(q, kDesign);
    ASSERT_TRUE(first);
    expectPixel(*first, 10, 10, {255, 128, 0}, 0);
    EXPECT_EQ(gl.getUploadCount(), 1u);
    EXPECT_FALSE(src.texture->hasPixels());  // the GL copy is the one kept
    target_.draw(q, kDesign);
    EXPECT_EQ(gl.getUploadCount(), 1u);  // once only

    // The host's surface is recreated: a new context, the old one gone.
    gl.contextLost();
    EXPECT_EQ(gl.getTextureCount(), 0u);
    target_.pbuffer.reset();
    auto next = EglPbuffer::create(kSide, kSide);
    ASSERT_TRUE(next);
    auto again = [&] {
        gl.render(q, kDesign, Color4B{0, 0, 0, 255});
        return gl.readPixels();
    };
    auto after = again();
    ASSERT_TRUE(after);
    expectPixel(*after, 10, 10, {255, 128, 0}, 0);
    EXPECT_EQ(gl.getUploadCount(), 2u);
    EXPECT_EQ(src.calls->load(), 2);  // made again from the source

    // Another context made current without a word counts as lost as well.
    auto third = EglPbuffer::create(kSide, kSide);
    ASSERT_TRUE(third);
    EXPECT_FALSE(gl.drawsInCurrentContext());
    after = again();
    ASSERT_TRUE(after);
    expectPixel(*after, 10, 10, {255, 128, 0}, 0);
    EXPECT_EQ(gl.getUploadCount(), 3u);
    EXPECT_TRUE(gl.drawsInCurrentContext());
    target_.pbuffer = std::move(third);
}

TEST_F(GlRendererTest, TexturesOutliveTheRendererAndMoveToTheSoftwareOne) {
    auto tex = solid(4, 4, {10, 200, 30, 255});
    RenderQueue q;
    quad(q, tex.get(), 0, 0, kSide, kSide);
    {
        auto gl = target_.draw(q, kDesign);
        ASSERT_TRUE(gl);
        EXPECT_EQ(target_.gl->getTextureCount(), 1u);
        // The software renderer takes the texture's slot; GL takes it back.
        auto sw = gltest::drawSoftware(q, kSide, kSide, kDesign);
        ASSERT_TRUE(sw);
        expectPixel(*sw, 5, 5, {10, 200, 30}, 0);
        EXPECT_EQ(target_.gl->getTextureCount(), 0u);
        gl = target_.draw(q, kDesign);
        expectPixel(*gl, 5, 5, {10, 200, 30}, 0);
    }
    target_.gl.reset();  // the texture lives on, its handle released
    EXPECT_EQ(tex->backendHandle, nullptr);
}

TEST_F(GlRendererTest, FramesAreReadOnlyWhenKeptOrCaptured) {
    LogCapture log;
    GlRenderer& gl = *target_.gl;
    EXPECT_FALSE(gl.readPixels());  // nothing drawn yet
    EXPECT_TRUE(log.contains("nothing has been rendered yet"));
    RenderQueue q;
    gl.setFramesKept(false);
    gl.render(q, kDesign, Color4B{0, 0, 200, 255});
    EXPECT_FALSE(gl.readPixels());  // presented by its owner: gone
    gl.captureNextFrame();
    gl.render(q, kDesign, Color4B{0, 0, 200, 255});
    auto img = gl.readPixels();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, kSide);
    expectPixel(*img, 0, 0, {0, 0, 200}, 0);
    EXPECT_EQ(at(*img, 0, 0)[3], 255);
    const std::string path = testing::TempDir() + "/gl_shot.png";
    EXPECT_TRUE(gl.saveScreenshot(path));
    EXPECT_FALSE(gl.saveScreenshot("/nonexistent-dir-for-gl-test/shot.png"));
    EXPECT_TRUE(log.contains("/nonexistent-dir-for-gl-test/shot.png"));
}

TEST_F(GlRendererTest, BadQueuesAreSkippedWithALogLine) {
    LogCapture log;
    auto tex = solid(2, 2, {255, 255, 255, 255});
    RenderQueue q;
    Vertex nan[4] = {vert(0, 0, 0, 1), vert(std::nanf(""), 0, 1, 1), vert(64, 64, 1, 0),
                     vert(0, 64, 0, 0)};
    q.addQuad(tex.get(), nan);  // the first triangle goes, the second stays
    Vertex outside[4] = {vert(0, 0, -1, 2), vert(8, 0, 2, 2), vert(8, 8, 2, -1),
                         vert(0, 8, -1, -1)};
    q.addQuad(tex.get(), outside);
    auto img = target_.draw(q, kDesign);
    ASSERT_TRUE(img);
    EXPECT_TRUE(log.contains("outside the image"));
    expectPixel(*img, 2, 2, {255, 255, 255}, 0);  // the second triangle of the first quad
    target_.draw(q, Size(0, 64));
    EXPECT_TRUE(log.contains("not drawable"));
}

TEST(GlRendererSetUp, RefusesWithoutAContext) {
    std::string error;
    EXPECT_FALSE(GlRenderer::create(GlBinding{}, &error));
    EXPECT_FALSE(error.empty());
    GlBinding none{&eglGlProc, [] { return static_cast<void*>(nullptr); }};
    EXPECT_FALSE(GlRenderer::create(none, &error));
    EXPECT_NE(error.find("no GL context is current"), std::string::npos) << error;
}

}  // namespace
