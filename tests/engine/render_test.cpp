// The SDL2 backend drawn off-screen and read back: y flip and exact-fit
// stretch, clipping, vertex-colour opacity, premultiplied blending, PNG
// capture, and the texture registry across renderer lifetimes.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "engine/base/Log.h"
#include "engine/render/Letterbox.h"
#include "engine/render/RenderQueue.h"
#include "engine/render/SdlRenderer.h"
#include "engine/scene/Sprite.h"
#include "support/TestSupport.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

const bool kDummyVideo = [] { return setenv("SDL_VIDEODRIVER", "dummy", 0) == 0; }();

const Size kDesign{854, 480};
constexpr Color4B kClear{10, 20, 30, 255};

Color4B at(const Image& img, int x, int y) {
    const uint8_t* p = &img.rgba[(size_t(y) * img.width + x) * 4];
    return Color4B{p[0], p[1], p[2], p[3]};
}

::testing::AssertionResult near(Color4B got, Color4B want, int tol = 2) {
    auto d = [](int a, int b) { return std::abs(a - b); };
    if (d(got.r, want.r) <= tol && d(got.g, want.g) <= tol && d(got.b, want.b) <= tol &&
        d(got.a, want.a) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << int(got.r) << "," << int(got.g) << "," << int(got.b) << "," << int(got.a)
           << ") want (" << int(want.r) << "," << int(want.g) << "," << int(want.b) << ","
           << int(want.a) << ")";
}

// A solid quad over a design-space rectangle, optionally transformed.
void solidQuad(RenderQueue& q, Rect r, Color4B c,
               const AffineTransform& t = AffineTransform::identity()) {
    Vec2 p[4] = {t.apply({r.getMinX(), r.getMinY()}), t.apply({r.getMaxX(), r.getMinY()}),
                 t.apply({r.getMaxX(), r.getMaxY()}), t.apply({r.getMinX(), r.getMaxY()})};
    Vertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = Vertex{p[i].x, p[i].y, c, 0, 0};
    q.addQuad(nullptr, v);
}

// Clockwise by `deg` about `centre` (design space), as a node turns.
AffineTransform turnAbout(Vec2 centre, float deg) {
    float r = deg * float(M_PI) / 180, c = std::cos(r), s = std::sin(r);
    return AffineTransform{1, 0, 0, 1, centre.x, centre.y} * AffineTransform{c, -s, s, c, 0, 0} *
           AffineTransform{1, 0, 0, 1, -centre.x, -centre.y};
}

Ref<Texture> texture(int w, int h, std::vector<uint8_t> rgba, bool premultiplied = false) {
    return Texture::createWithPixels(w, h, std::move(rgba), premultiplied);
}

using testsupport::LogCapture;

class OffscreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        r = SdlRenderer::createOffscreen(427, 480, &error);
        ASSERT_TRUE(r) << error;
    }
    Image frame(const RenderQueue& q, Color4B clear = kClear) {
        r->render(q, kDesign, clear);
        auto img = r->readPixels();
        EXPECT_TRUE(img);
        return img ? *img : Image{};
    }
    std::unique_ptr<SdlRenderer> r;
};

TEST_F(OffscreenTest, SolidAndTexturedQuadsLandFlippedAndStretched) {
    // 2x2 texture, rows top to bottom: red green / blue yellow.
    auto tex = texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255});
    RenderQueue q;
    solidQuad(q, Rect(0, 0, 427, 240), Color4B{255, 0, 0, 255});  // design bottom-left quarter
    addTexturedQuad(q, AffineTransform::identity(), tex, Rect(427, 240, 427, 240), Rect(0, 0, 2, 2),
                    Color4B{255, 255, 255, 255});  // design top-right quarter
    Image img = frame(q);
    ASSERT_EQ(img.width, 427);
    ASSERT_EQ(img.height, 480);

    // Design y up becomes pixel rows down; x is halved, y kept (854x480 -> 427x480).
    EXPECT_TRUE(near(at(img, 106, 360), Color4B{255, 0, 0, 255}));
    EXPECT_TRUE(near(at(img, 106, 120), kClear));
    EXPECT_TRUE(near(at(img, 320, 360), kClear));
    // The quarter's edges sit at x = 213.5 and y = 240.
    EXPECT_TRUE(near(at(img, 211, 242), Color4B{255, 0, 0, 255}));
    EXPECT_TRUE(near(at(img, 216, 242), kClear));
    EXPECT_TRUE(near(at(img, 211, 237), kClear));

    // The image's top row is drawn at the top of its quad.
    EXPECT_TRUE(near(at(img, 267, 60), Color4B{255, 0, 0, 255}));
    EXPECT_TRUE(near(at(img, 373, 60), Color4B{0, 255, 0, 255}));
    EXPECT_TRUE(near(at(img, 267, 180), Color4B{0, 0, 255, 255}));
    EXPECT_TRUE(near(at(img, 373, 180), Color4B{255, 255, 0, 255}));
}

TEST_F(OffscreenTest, RotatedAndFlippedQuadsKeepTheirTexels) {
    // The software rasterizer loses texels of small images and redraws upright
    // rectangles without their rotation; every orientation must still show the
    // right quarter of the image.
    auto tex = texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255});
    const Color4B texel[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}},
                                 {{0, 0, 255, 255}, {255, 255, 0, 255}}};
    struct Case {
        const char* name;
        float degrees;
        bool flipX, flipY;
    };
    for (Case c : {Case{"upright", 0, false, false}, Case{"flipped x", 0, true, false},
                   Case{"flipped y", 0, false, true}, Case{"90", 90, false, false},
                   Case{"180", 180, false, false}, Case{"270 flipped", 270, true, false},
                   Case{"30", 30, false, false}}) {
        SCOPED_TRACE(c.name);
        AffineTransform toWorld =
            turnAbout({427, 240}, c.degrees) * AffineTransform{1, 0, 0, 1, 427, 240};
        RenderQueue q;
        addTexturedQuad(q, toWorld, tex, Rect(-100, -100, 200, 200), Rect(0, 0, 2, 2),
                        Color4B{255, 255, 255, 255}, c.flipX, c.flipY);
        Image img = frame(q);
        for (float lx : {-50.0f, 50.0f}) {
            for (float ly : {-50.0f, 50.0f}) {
                Vec2 w = toWorld.apply(Vec2(lx, ly));
                int col = (lx > 0) != c.flipX, row = (ly < 0) != c.flipY;
                EXPECT_TRUE(near(at(img, int(w.x / 2), int(480 - w.y)), texel[row][col]))
                    << "local " << lx << "," << ly;
            }
        }
    }
}

TEST_F(OffscreenTest, ClipRectanglesNestAndAnEmptyOneHidesEverything) {
    RenderQueue q;
    q.pushClip(Rect(0, 0, 427, 480));  // left half of the design
    // Turned so it goes through the triangle rasterizer, and big enough to cover everything.
    solidQuad(q, Rect(-600, -800, 2054, 2080), Color4B{255, 0, 0, 255}, turnAbout({427, 240}, 30));
    q.pushClip(Rect(600, 0, 100, 100));  // outside the outer clip: intersection is empty
    solidQuad(q, Rect(0, 0, 854, 480), Color4B{0, 0, 255, 255});
    q.popClip();
    q.pushClip(Rect(0, 0, 100, 100));  // a corner inside the outer clip
    solidQuad(q, Rect(0, 0, 854, 480), Color4B{0, 255, 0, 255});
    q.popClip();
    q.popClip();
    solidQuad(q, Rect(754, 380, 100, 100), Color4B{255, 255, 255, 255});  // unclipped again
    Image img = frame(q);

    EXPECT_TRUE(near(at(img, 100, 100), Color4B{255, 0, 0, 255}));     // left half: red
    EXPECT_TRUE(near(at(img, 300, 300), kClear));                      // right half: clipped
    EXPECT_TRUE(near(at(img, 20, 460), Color4B{0, 255, 0, 255}));      // design (40, 20)
    EXPECT_TRUE(near(at(img, 60, 460), Color4B{255, 0, 0, 255}));      // beyond the corner clip
    EXPECT_TRUE(near(at(img, 420, 10), Color4B{255, 255, 255, 255}));  // after the last pop
    // The clip edge at design x = 427 is pixel 213.5.
    EXPECT_TRUE(near(at(img, 212, 300), Color4B{255, 0, 0, 255}));
    EXPECT_TRUE(near(at(img, 215, 300), kClear));
}

// Upright quads and turned ones take different paths through the software
// renderer; both must blend the same.
TEST_F(OffscreenTest, VertexAlphaBlendsSolidAndTexturedOverTheBackground) {
    auto white = texture(1, 1, {255, 255, 255, 255});
    const Color4B bg{0, 0, 200, 255};
    for (float turn : {0.0f, 45.0f}) {
        for (int a : {0, 64, 128, 200, 255}) {
            SCOPED_TRACE(testing::Message() << "turn " << turn << " alpha " << a);
            RenderQueue q;
            Color4B c{255, 255, 255, uint8_t(a)};
            solidQuad(q, Rect(0, 0, 427, 480), c, turnAbout({213.5f, 240}, turn));
            addTexturedQuad(q, turnAbout({640.5f, 240}, turn), white, Rect(427, 0, 427, 480),
                            Rect(0, 0, 1, 1), c);
            Image img = frame(q, bg);
            Color4B want{uint8_t(a), uint8_t(a),
                         uint8_t(std::lround(200 + (255 - 200) * a / 255.0)), 255};
            EXPECT_TRUE(near(at(img, 106, 240), want, 3));
            EXPECT_TRUE(near(at(img, 320, 240), want, 3));
        }
    }
}

// A turned image made of pieces (a skeleton's parts, a sliced prop): where two
// translucent pieces touch, each pixel is blended once, with no gap and no
// double edge, and a clip still cuts them.
TEST_F(OffscreenTest, TurnedPiecesThatTouchLeaveNoSeamAndKeepToTheClip) {
    auto white = texture(2, 2, std::vector<uint8_t>(16, 255));
    const Color4B bg{0, 0, 200, 255}, once{128, 128, 228, 255};
    for (float turn : {17.0f, 30.0f, 61.0f}) {
        SCOPED_TRACE(testing::Message() << "turn " << turn);
        const AffineTransform toWorld = turnAbout({427, 240}, turn);
        RenderQueue q;
        q.pushClip(Rect(0, 0, 500, 480));
        for (float x0 : {327.0f, 427.0f})  // two pieces sharing the edge x = 427
            addTexturedQuad(q, toWorld, white, Rect(x0, 140, 100, 200), Rect(0, 0, 2, 2),
                            Color4B{255, 255, 255, 128}, false, false);
        q.popClip();
        Image img = frame(q, bg);
        int onEdge = 0;
        for (float y = 150; y <= 330; y += 3) {
            const Vec2 w = toWorld.apply(Vec2(427, y));
            if (w.x >= 495) continue;  // too close to the clip's edge to tell
            EXPECT_TRUE(near(at(img, int(w.x / 2), int(480 - w.y)), once, 3)) << "y " << y;
            ++onEdge;
        }
        EXPECT_GT(onEdge, 20);
        // Past the clip (design x 500 = pixel 250) nothing is drawn.
        Vec2 right = toWorld.apply(Vec2(520, 330));
        if (Vec2 other = toWorld.apply(Vec2(520, 150)); other.x > right.x) right = other;
        ASSERT_GT(right.x, 510);
        EXPECT_TRUE(near(at(img, int(right.x / 2), int(480 - right.y)), bg));
    }
}

// An unscaled copy blends four texels at a time where it can: runs that are all
// clear, all opaque and mixed must each come out as one texel at a time would,
// and a clip may cut a run anywhere.
TEST_F(OffscreenTest, UnscaledCopiesBlendEveryAlphaAndKeepToTheClip) {
    const std::vector<int> alphas = {0, 0, 0, 0, 255, 255, 255, 255, 1, 128, 254, 0, 255, 77};
    const int w = int(alphas.size());
    std::vector<uint8_t> px;
    for (int y = 0; y < 2; ++y)
        for (int a : alphas) px.insert(px.end(), {200, 100, 50, uint8_t(a)});
    auto tex = texture(w, 2, px);
    const Color4B bg{20, 40, 240, 255};
    const Size design(427, 480);  // one design unit per pixel: nothing is scaled
    for (int clipFrom : {0, 5, 10}) {
        SCOPED_TRACE(testing::Message() << "clip from " << clipFrom);
        RenderQueue q;
        q.pushClip(Rect(float(100 + clipFrom), 0, 327, 480));
        addTexturedQuad(q, AffineTransform::identity(), tex, Rect(100, 300, float(w), 2),
                        Rect(0, 0, float(w), 2), Color4B{255, 255, 255, 255});
        q.popClip();
        r->render(q, design, bg);
        auto img = r->readPixels();
        ASSERT_TRUE(img);
        for (int i = 0; i < w; ++i) {
            const int a = i < clipFrom ? 0 : alphas[size_t(i)];
            auto mix = [&](int sc, int dc) {
                return uint8_t((sc * a + dc * (255 - a) + 127) / 255);
            };
            const Color4B want{mix(200, bg.r), mix(100, bg.g), mix(50, bg.b), 255};
            EXPECT_TRUE(near(at(*img, 100 + i, 178), want, 1)) << "texel " << i;
            EXPECT_TRUE(near(at(*img, 100 + i, 179), want, 1)) << "texel " << i;
        }
        EXPECT_TRUE(near(at(*img, 100 + w, 178), bg, 0));
    }
}

TEST(Letterbox, KeepsTheShapeWithBarsOnTheLeftOverSides) {
    const Color4B red{255, 0, 0, 255}, black{0, 0, 0, 255};
    struct Case {
        int w, h;
        Rect box;  // where the picture lands, in pixels
    };
    // Wider: bars left and right; taller: bars top and bottom; same shape: none.
    for (const Case& c :
         {Case{1200, 400, Rect(244, 0, 712, 400)}, Case{427, 600, Rect(0, 180, 427, 240)},
          Case{427, 240, Rect(0, 0, 427, 240)}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(letterboxRect(Size(float(c.w), float(c.h)), kDesign).origin, c.box.origin);
        EXPECT_EQ(letterboxRect(Size(float(c.w), float(c.h)), kDesign).size, c.box.size);
        auto r = SdlRenderer::createOffscreen(c.w, c.h);
        ASSERT_TRUE(r);
        r->setKeepAspect(true);
        RenderQueue q;
        solidQuad(q, Rect(0, 0, 427, 240), red);  // the design's bottom-left quarter
        r->render(q, kDesign, kClear);
        auto img = r->readPixels();
        ASSERT_TRUE(img);
        int x0 = int(c.box.getMinX()), y0 = int(c.box.getMinY());
        int x1 = int(c.box.getMaxX()) - 1, y1 = int(c.box.getMaxY()) - 1;
        EXPECT_TRUE(near(at(*img, x0, y1), red));  // the quarter's corners
        EXPECT_TRUE(near(at(*img, (x0 + x1) / 2 - 1, (y0 + y1) / 2 + 1), red));
        EXPECT_TRUE(near(at(*img, x1, y0), kClear));  // the picture's far corner
        if (x0 > 0) {
            EXPECT_TRUE(near(at(*img, x0 - 1, y1), black));
            EXPECT_TRUE(near(at(*img, x1 + 1, y0), black));
        }
        if (y0 > 0) {
            EXPECT_TRUE(near(at(*img, x0, y0 - 1), black));
            EXPECT_TRUE(near(at(*img, x1, y1 + 1), black));
        }
    }
}

TEST_F(OffscreenTest, PremultipliedAndStraightTexturesLookTheSame) {
    // The same half-transparent orange, once straight and once premultiplied.
    auto straight = texture(1, 1, {200, 100, 50, 128});
    auto premul = texture(1, 1, {100, 50, 25, 128}, true);
    const Color4B bg{40, 80, 120, 255};
    for (float turn : {0.0f, 45.0f}) {
        for (uint8_t opacity : {uint8_t(255), uint8_t(128)}) {
            SCOPED_TRACE(testing::Message() << "turn " << turn << " opacity " << int(opacity));
            RenderQueue q;
            Color4B c{255, 255, 255, opacity};
            addTexturedQuad(q, turnAbout({213.5f, 240}, turn), straight, Rect(0, 0, 427, 480),
                            Rect(0, 0, 1, 1), c);
            addTexturedQuad(q, turnAbout({640.5f, 240}, turn), premul, Rect(427, 0, 427, 480),
                            Rect(0, 0, 1, 1), c);
            Image img = frame(q, bg);
            float a = 128 / 255.0f * opacity / 255.0f;
            auto mix = [&](int src, int dst) {
                return uint8_t(std::lround(src * a + dst * (1 - a)));
            };
            Color4B want{mix(200, 40), mix(100, 80), mix(50, 120), 255};
            EXPECT_TRUE(near(at(img, 106, 240), want, 3));
            EXPECT_TRUE(near(at(img, 320, 240), want, 3));
        }
    }
}

TEST_F(OffscreenTest, ScreenshotIsAnOpaquePngOfTheLastFrame) {
    RenderQueue q;
    solidQuad(q, Rect(0, 0, 854, 480), Color4B{255, 0, 0, 255});
    solidQuad(q, Rect(0, 240, 427, 240), Color4B{0, 255, 0, 128});
    r->render(q, kDesign, Color4B{0, 0, 0, 0});  // transparent clear: the PNG is still opaque

    fs::path path =
        fs::temp_directory_path() / ("render_shot_" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(r->saveScreenshot(path.string()));
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    ASSERT_TRUE(loaded) << IMG_GetError();
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->w, 427);
    EXPECT_EQ(rgba->h, 480);
    Image img{rgba->w, rgba->h, {}};
    for (int y = 0; y < rgba->h; ++y) {
        auto* row = static_cast<const uint8_t*>(rgba->pixels) + ptrdiff_t(y) * rgba->pitch;
        img.rgba.insert(img.rgba.end(), row, row + ptrdiff_t(rgba->w) * 4);
    }
    SDL_FreeSurface(rgba);
    fs::remove(path);
    EXPECT_TRUE(near(at(img, 300, 400), Color4B{255, 0, 0, 255}));
    EXPECT_TRUE(near(at(img, 100, 100), Color4B{127, 128, 0, 255}, 3));
}

TEST(SdlRendererTest, ScreenshotFailuresAreReportedWithThePath) {
    auto r = SdlRenderer::createOffscreen(64, 64);
    ASSERT_TRUE(r);
    LogCapture log;
    EXPECT_FALSE(r->saveScreenshot("/tmp/never-rendered.png"));  // nothing drawn yet
    EXPECT_TRUE(log.contains("/tmp/never-rendered.png"));
    EXPECT_TRUE(log.contains("nothing has been rendered"));

    RenderQueue q;
    r->render(q, kDesign, kClear);
    const std::string bad = "/nonexistent-dir-for-render-test/shot.png";
    EXPECT_FALSE(r->saveScreenshot(bad));
    EXPECT_TRUE(log.contains(bad));
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_FALSE(r->saveScreenshot(""));
}

TEST(SdlRendererTest, UnusableSizesAreRefusedWithAReason) {
    for (auto [w, h] : {std::pair{0, 480}, {854, -1}, {100000, 10}, {16384, 16384}}) {
        std::string error;
        EXPECT_FALSE(SdlRenderer::createOffscreen(w, h, &error)) << w << "x" << h;
        EXPECT_NE(error.find("too large"), std::string::npos) << error;
    }
}

TEST(SdlRendererTest, TexturesOutliveTheRendererAndMoveBetweenRenderers) {
    auto kept = texture(1, 1, {255, 255, 255, 255});
    RenderQueue q;
    addTexturedQuad(q, AffineTransform::identity(), kept, Rect(0, 0, 10, 10), Rect(0, 0, 1, 1),
                    Color4B{});
    {
        auto r = SdlRenderer::createOffscreen(64, 64);
        ASSERT_TRUE(r);
        {
            auto dies = texture(1, 1, {0, 0, 0, 255});
            RenderQueue q2;
            addTexturedQuad(q2, AffineTransform::identity(), dies, Rect(0, 0, 10, 10),
                            Rect(0, 0, 1, 1), Color4B{});
            r->render(q2, kDesign, kClear);
            EXPECT_EQ(r->getTextureCount(), 1u);
        }
        EXPECT_EQ(r->getTextureCount(), 0u);  // the texture's death released its SDL texture

        r->render(q, kDesign, kClear);
        r->render(q, kDesign, kClear);  // cached, not made again
        EXPECT_EQ(r->getTextureCount(), 1u);
        EXPECT_NE(kept->backendHandle, nullptr);

        auto other = SdlRenderer::createOffscreen(64, 64);
        other->render(q, kDesign, kClear);  // the texture now belongs to the other renderer
        EXPECT_EQ(r->getTextureCount(), 0u);
        EXPECT_EQ(other->getTextureCount(), 1u);
        r->render(q, kDesign, kClear);
        EXPECT_EQ(other->getTextureCount(), 0u);
        EXPECT_EQ(r->getTextureCount(), 1u);
    }
    // Both renderers are gone; the texture survives without a handle.
    EXPECT_EQ(kept->backendHandle, nullptr);
    EXPECT_FALSE(kept->backendRelease);
}

TEST_F(OffscreenTest, BrokenGeometryIsSkippedAndTheRestDraws) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    RenderQueue q;
    Color4B red{255, 0, 0, 255};
    Vertex bad[4] = {
        {nan, 0, red, 0, 0}, {854, 0, red, 0, 0}, {854, nan, red, 0, 0}, {0, 480, red, 0, 0}};
    q.addQuad(nullptr, bad);
    Vertex tri[3] = {{0, 0, red, 0, 0}, {10, 0, red, 0, 0}, {0, 10, red, 0, 0}};
    const int pastTheEnd[3] = {0, 1, 7};
    auto tex = texture(1, 1, {1, 2, 3, 4});
    q.addTriangles(tex, tri, 3, pastTheEnd, 3);
    solidQuad(q, Rect(427, 0, 427, 480), Color4B{0, 255, 0, 255});

    LogCapture log;
    Image img = frame(q);
    EXPECT_TRUE(near(at(img, 320, 240), Color4B{0, 255, 0, 255}));
    EXPECT_TRUE(near(at(img, 100, 240), kClear));
    EXPECT_TRUE(log.contains("past the end"));

    // A design size of zero cannot be stretched: the frame is the clear colour.
    r->render(q, Size(0, 0), kClear);
    auto blank = r->readPixels();
    ASSERT_TRUE(blank);
    EXPECT_TRUE(near(at(*blank, 320, 240), kClear));
}

TEST(SdlRendererTest, AWindowFrameIsReadBackOnlyWhenAskedForBeforeItIsDrawn) {
    SdlWindowConfig config;
    config.width = 200;
    config.height = 100;
    config.driver = "software";  // by name: batching must be asked for as well
    std::string error;
    auto r = SdlRenderer::createWindow(config, &error);
    const char* batching = SDL_GetHint(SDL_HINT_RENDER_BATCHING);
    EXPECT_STREQ(batching ? batching : "(unset)", "1");
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    SDL_ResetHint(SDL_HINT_RENDER_BATCHING);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->getDriverName(), "software");
    EXPECT_EQ(r->getMode(), SdlRenderer::Mode::Window);
    EXPECT_EQ(r->getWindowSize(), Size(200, 100));
    EXPECT_NE(r->getWindowId(), 0u);

    RenderQueue q;
    solidQuad(q, Rect(0, 0, 427, 480), Color4B{255, 0, 0, 255});
    r->render(q, kDesign, kClear);  // straight to the window: nothing kept
    EXPECT_FALSE(r->readPixels());
    r->captureNextFrame();
    r->render(q, kDesign, kClear);
    auto img = r->readPixels();
    ASSERT_TRUE(img);
    Size out = r->getOutputSize();
    ASSERT_EQ(img->width, int(out.width));
    EXPECT_TRUE(near(at(*img, img->width / 4, img->height / 2), Color4B{255, 0, 0, 255}));
    EXPECT_TRUE(near(at(*img, img->width * 3 / 4, img->height / 2), kClear));
    r->render(q, kDesign, kClear);  // a later frame: the capture is stale, not shown
    EXPECT_FALSE(r->readPixels());
}

}  // namespace
