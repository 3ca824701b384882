// The loops on a real GL context: the phone loop drawing into the EGL context
// current on its thread (and making everything again in a new one), and the
// desktop window's choice of renderer, with the software one as the fall-back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/gles/EglContext.h"
#include "engine/platform/Application.h"
#include "engine/platform/DesktopLoop.h"
#include "engine/platform/PhoneLoop.h"
#include "engine/scene/Sprite.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "gl_compare.h"
#include "support/TestSupport.h"

using namespace engine;
using testsupport::LogCapture;

namespace {

// A scene with a full background, a translucent sprite from a source and a turned one.
class SceneApp : public Application {
public:
    // Counts runs of the pixel source below; the phone test reads it to tell whether the texture
    // was made again.
    int sourceCalls = 0;
    bool applicationDidFinishLaunching() override {
        Director* d = Director::getInstance();
        d->setDesignResolutionSize(854, 480, ResolutionPolicy::ExactFit);
        d->setAnimationInterval(1.0f / 60);
        auto scene = Scene::create();
        std::vector<uint8_t> px;
        // The factors keep each channel inside a byte: x stops at 84, so red ends at 252, and y
        // stops at 47, so green ends at 235.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 85; ++x)
                px.insert(px.end(), {uint8_t(x * 3), uint8_t(y * 5), 90, 255});
        auto bg = Sprite::createWithTexture(Texture::createWithPixels(85, 48, std::move(px)));
        bg->setAnchorPoint(Vec2(0, 0));
        bg->setScale(10);
        scene->addChild(bg);
        // The lambda holds this, so the source must not run once the app is gone.
        auto tex = Texture::createFromSource(16, 16, true, [this](std::string&) {
            ++sourceCalls;
            std::vector<uint8_t> p;
            // Green and alpha climb together row by row: row 8, column 0 is i = 128, about half
            // opaque, so blending is tested over nearly the whole alpha range.
            for (int i = 0; i < 256; ++i) p.insert(p.end(), {250, uint8_t(i), 20, uint8_t(i)});
            return std::optional<std::vector<uint8_t>>(std::move(p));
        });
        // The three sprites share one texture, so drawing them all should cost a single source
        // call. They stand at x 200, 400 and 600, turned by 0, 30 and 60 degrees.
        for (int i = 0; i < 3; ++i) {
            auto s = Sprite::createWithTexture(tex);
            s->setPosition(Vec2(200.0f + 200 * float(i), 240));
            s->setScale(6);
            s->setRotation(float(i) * 30);
            scene->addChild(s);
        }
        d->runWithScene(scene);
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

class GlLoops : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    // The Director is one instance for the whole process, so a scene, renderer or view left in it
    // would reach the next test. It runs before and after each test, and also between the parts of
    // a test that start several loops.
    static void clean() {
        Director* d = Director::getInstance();
        d->reset();
        d->setRenderer(nullptr);
        d->setOpenGLView(nullptr);
    }
};

// The same scene through a software phone loop: the reference picture.
std::optional<Image> softwareFrame(int w, int h) {
    SceneApp app;
    PhoneLoop phone(app);
    // Needs no GL context current on the thread. If the loop picks GL anyway there is no result,
    // so a GL picture can never pass as the reference.
    if (!phone.surfaceChanged(w, h) || phone.drawsWithGl()) return std::nullopt;
    phone.frame(0);
    auto img = phone.readPixels();
    // The scene's texture source points at app, which dies on return, so the scene is dropped
    // first.
    Director::getInstance()->reset();
    return img;
}

// One loop lives through a new context, a turn, a lost context, a swapped one and none at all. The
// references come first, while no context is current, and sourceCalls going 1, 1, 2, 3 shows when
// textures were made again.
TEST_F(GlLoops, PhoneDrawsIntoTheCurrentContextAndStartsAnewInANewOne) {
    auto reference = softwareFrame(1280, 720);
    ASSERT_TRUE(reference);
    auto turned = softwareFrame(720, 1280);
    ASSERT_TRUE(turned);
    clean();

    std::string error;
    // Square, so that both 1280x720 and 720x1280 fit and the turn below needs no new surface.
    auto surface = EglPbuffer::create(1280, 1280, &error);
    ASSERT_TRUE(surface) << error;
    SceneApp app;
    PhoneLoop phone(app);
    ASSERT_TRUE(phone.surfaceCreated(1280, 720));
    EXPECT_TRUE(phone.drawsWithGl());
    EXPECT_TRUE(phone.frame(1'000'000'000));
    auto img = phone.readPixels();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 1280);
    gltest::Diff d = gltest::compare(*img, *reference);
    // Of the 921600 pixels, at most 9216 may be more than 4/255 off.
    EXPECT_TRUE(d.withinTolerance()) << d.describe();
    EXPECT_EQ(app.sourceCalls, 1);

    // Same context, turned surface: the renderer follows, nothing is made again.
    ASSERT_TRUE(phone.surfaceChanged(720, 1280));
    EXPECT_TRUE(phone.frame(1'016'000'000));
    img = phone.readPixels();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 720);
    d = gltest::compare(*img, *turned);
    EXPECT_TRUE(d.withinTolerance()) << d.describe();
    EXPECT_EQ(app.sourceCalls, 1);

    // The host lost its context and made a new one: everything is made again in it.
    surface.reset();
    auto next = EglPbuffer::create(1280, 1280, &error);
    ASSERT_TRUE(next) << error;
    // Textures made in the old context went with it, so the source has to run a second time.
    ASSERT_TRUE(phone.surfaceCreated(1280, 720));
    EXPECT_TRUE(phone.drawsWithGl());
    EXPECT_TRUE(phone.frame(1'032'000'000));
    img = phone.readPixels();
    ASSERT_TRUE(img);
    d = gltest::compare(*img, *reference);
    EXPECT_TRUE(d.withinTolerance()) << d.describe();
    EXPECT_EQ(app.sourceCalls, 2);

    // A context swapped in with only a size change is found all the same.
    auto third = EglPbuffer::create(1280, 1280, &error);
    ASSERT_TRUE(third) << error;
    // The size is the one the loop already has, so only the current context itself can show that
    // something changed.
    ASSERT_TRUE(phone.surfaceChanged(1280, 720));
    EXPECT_TRUE(phone.frame(1'048'000'000));
    img = phone.readPixels();
    ASSERT_TRUE(img);
    d = gltest::compare(*img, *reference);
    EXPECT_TRUE(d.withinTolerance()) << d.describe();
    EXPECT_EQ(app.sourceCalls, 3);

    // No context current any more: back to software frames.
    third->release();
    ASSERT_TRUE(phone.surfaceChanged(1280, 720));
    EXPECT_FALSE(phone.drawsWithGl());
    EXPECT_TRUE(phone.frame(1'064'000'000));
    img = phone.readPixels();
    ASSERT_TRUE(img);
    d = gltest::compare(*img, *reference);
    // Software against software leaves no rounding between renderers to excuse, so not one pixel
    // may be over the channel tolerance.
    EXPECT_EQ(d.over, 0u) << d.describe();
}

// Sets SDL's video driver for one scope.
class VideoDriver {
public:
    explicit VideoDriver(const char* name) {
        const char* was = getenv("SDL_VIDEODRIVER");
        // Copied before setenv, which may invalidate the pointer from getenv. A variable that was
        // set but empty is saved like an unset one and ends up unset.
        saved_ = was ? was : "";
        setenv("SDL_VIDEODRIVER", name, 1);
    }
    ~VideoDriver() {
        if (saved_.empty())
            unsetenv("SDL_VIDEODRIVER");
        else
            setenv("SDL_VIDEODRIVER", saved_.c_str(), 1);
    }

private:
    std::string saved_;
};

int countLines(const LogCapture& log, const std::string& part) {
    int n = 0;
    // A line counts once, however often it holds the part.
    for (const std::string& line : log.lines()) n += line.find(part) != std::string::npos;
    return n;
}

TEST_F(GlLoops, AWindowDrawsWithGlByDefaultAndSoftwareWhenAskedOrWithoutGl) {
    // The headless frame is the reference for all cases. The lambda runs at once, so its driver
    // and app are gone before any window opens.
    auto reference = [] {
        DesktopOptions o;
        o.headless = true;
        SceneApp app;
        auto driver = FrameDriver::create(o, &app);
        EXPECT_TRUE(driver && driver->launch());
        driver->stepFrame(1.0f / 60);
        auto img = driver->readFrame();
        Director::getInstance()->reset();
        return img;
    }();
    ASSERT_TRUE(reference);
    clean();
    struct Case {
        const char* video;
        const char* renderer;
        FrameRenderer::Kind want;
        int fallbackLines;
        int unknownLines;
    };
    const Case cases[] = {
        {"offscreen", "", FrameRenderer::Kind::Gles2, 0, 0},
        {"offscreen", "gles2", FrameRenderer::Kind::Gles2, 0, 0},
        {"offscreen", "software", FrameRenderer::Kind::Software, 0, 0},
        {"offscreen", "vulkan", FrameRenderer::Kind::Gles2, 0, 1},  // named, then the default
        {"dummy", "", FrameRenderer::Kind::Software, 1, 0},         // no GL there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.video) + " " + c.renderer);
        // Must be set before the driver is created, because SDL reads the variable when its video
        // starts.
        VideoDriver video(c.video);
        LogCapture log;
        SceneApp app;
        DesktopOptions o;
        o.renderer = c.renderer;
        auto driver = FrameDriver::create(o, &app);
        ASSERT_TRUE(driver);
        EXPECT_TRUE(driver->isWindowed());
        EXPECT_EQ(driver->getRenderer().getKind(), c.want) << driver->getRenderer().describe();
        // Cases that expect 0 matter too: they prove the message stays away when GL works or
        // software was asked for.
        EXPECT_EQ(countLines(log, "no GL context for the window"), c.fallbackLines);
        EXPECT_EQ(countLines(log, "is neither gles2 nor software"), c.unknownLines);
        ASSERT_TRUE(driver->launch());
        driver->stepFrame(1.0f / 60);
        auto img = driver->readFrame();
        ASSERT_TRUE(img);
        // Images of different size compare as wholly different, so this also holds the window's
        // frame to the headless size.
        gltest::Diff d = gltest::compare(*img, *reference);
        EXPECT_TRUE(d.withinTolerance()) << d.describe();
        // The window goes before the Director is cleaned, and both before the next case, since
        // TearDown runs only once for the whole loop.
        driver.reset();
        clean();
    }
}

// A bad icon must not cost the window: the driver has to exist in all three cases, and only the
// log differs.
TEST_F(GlLoops, TheWindowIconIsSetOrItsFileNamedInALogLine) {
    VideoDriver video("offscreen");
    const std::string good = std::string(TENROOMS_RES_DIR) + "/Icon-fenx.png";
    const std::string bad = testing::TempDir() + "/not-a-png-icon.png";
    testsupport::put(bad, "this is no PNG");
    struct Case {
        std::string path;
        bool logged;
    };
    for (const Case& c : {Case{good, false}, Case{bad, true}, Case{"/no/such/icon.png", true}}) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        DesktopOptions o;
        o.windowIcon = c.path;
        // No app is given and nothing is launched, so the log line has to come from creating the
        // driver.
        auto driver = FrameDriver::create(o);
        ASSERT_TRUE(driver);
        EXPECT_EQ(countLines(log, "window icon " + c.path), c.logged ? 1 : 0);
        driver.reset();
        clean();
    }
}

}  // namespace
