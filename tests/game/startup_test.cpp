// Start-up and lifecycle: what launch sets up, and that background and
// foreground touch nothing but the frame loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/GameApplication.h"
#include "core/GameKeys.h"
#include "core/TitleScreen.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "support/TestSupport.h"

using namespace engine;

namespace {

// Gives each test a new temporary directory as resource root, with the writable path below it. The
// file, store and director objects are singletons that outlive a test, so both ends of the fixture
// put them back to a known state.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tenrooms-startup-XXXXXX";
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        dir = mkdtemp(tmpl);
        FileUtils::getInstance()->setDefaultRoot(dir);
        FileUtils::getInstance()->setWritablePath(dir + "/data");
        // Read again only after the writable path has moved, so entries an earlier test left in
        // memory do not carry over.
        UserDefault::getInstance()->reload();
        Director::getInstance()->reset();
        // With no view left from before, the view the launch test finds must be one that launch
        // made.
        Director::getInstance()->setOpenGLView(nullptr);
    }
    void TearDown() override {
        // The factory lambda holds a Ref to the test's scene; clearing it drops that reference and
        // keeps the next test from launching into an old scene.
        GameApplication::setFirstSceneFactory(nullptr);
        Director::getInstance()->reset();
        std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_F(Startup, LaunchSetsTheStageAndResetsIslongload) {
    UserDefault::getInstance()->setBoolForKey(gamekeys::islongload, true);  // an earlier run's
    Ref<Scene> first = Scene::create();
    GameApplication::setFirstSceneFactory([first] { return first; });
    GameApplication app;
    app.initGLContextAttrs();
    GLContextAttrs attrs = GLContextAttrs::get();
    // Only the total is checked: 8 + 8 + 8 + 8 = 32 passes, and so would another split with the
    // same sum.
    EXPECT_EQ(attrs.redBits + attrs.greenBits + attrs.blueBits + attrs.alphaBits, 32);
    EXPECT_EQ(attrs.depthBits, 24);
    EXPECT_EQ(attrs.stencilBits, 8);
    EXPECT_EQ(attrs.multisamplingCount, 0);

    ASSERT_TRUE(app.applicationDidFinishLaunching());
    Director* d = Director::getInstance();
    ASSERT_NE(d->getOpenGLView(), nullptr);
    EXPECT_EQ(d->getOpenGLView()->name, "temp");
    EXPECT_EQ(d->getDesignResolutionSize(), Size(854, 480));
    EXPECT_EQ(d->getResolutionPolicy(), ResolutionPolicy::ExactFit);
    // The float nearest to 1/60, compared exactly, so an interval rounded differently fails.
    EXPECT_EQ(d->getAnimationInterval(), 0.016666668f);
    EXPECT_FALSE(d->isDisplayStats());
    EXPECT_EQ(d->getRunningScene(), first.get());
    // The default passed is true, so a missing key would fail here as well; false has to come from
    // a stored entry.
    EXPECT_FALSE(UserDefault::getInstance()->getBoolForKey(gamekeys::islongload, true));
    ASSERT_TRUE(UserDefault::getInstance()->hasKey(gamekeys::islongload));
    auto paths = FileUtils::getInstance()->getSearchPaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1], FileUtils::getInstance()->getDefaultRoot() + "res/");
}

TEST_F(Startup, LaunchInstallsTheWayBackToTheTitleScreen) {
    // Takes out whatever an earlier test installed, so only the launch below can have put a title
    // screen back.
    titlescreen::install(nullptr);
    Ref<Scene> first = Scene::create();
    GameApplication::setFirstSceneFactory([first] { return first; });
    GameApplication app;
    ASSERT_TRUE(app.applicationDidFinishLaunching());
    // Capturing starts after launch, so the lines checked come from the scene() call alone. The
    // second check shows that the call got as far as the start screen; the first alone would also
    // pass on an empty log.
    testsupport::LogCapture log;
    titlescreen::scene();  // the start screen's, which finds no scene file here
    EXPECT_FALSE(log.contains("no title screen installed")) << log.all();
    EXPECT_TRUE(log.contains("start screen: csb/startScene.csb")) << log.all();
}

TEST_F(Startup, BackgroundAndForegroundOnlyStopAndStartTheFrameLoop) {
    Ref<Scene> first = Scene::create();
    GameApplication::setFirstSceneFactory([first] { return first; });
    GameApplication app;
    app.applicationDidFinishLaunching();
    // Music playing, an effect paused: neither hook touches either.
    AudioEngine::setBackend(
        std::make_unique<testsupport::RecordingAudio>([](const std::string&, bool, float) {}));
    // Launch has added res/ under the default root to the search paths, so the bare names given to
    // play2d are found here.
    testsupport::put(std::filesystem::path(dir) / "res" / "main_music.mp3", "x");
    testsupport::put(std::filesystem::path(dir) / "res" / "button_click.mp3", "x");
    int music = AudioEngine::play2d("main_music.mp3", true, 1.0f);
    int effect = AudioEngine::play2d("button_click.mp3", false, 1.0f);
    ASSERT_NE(music, AudioEngine::INVALID_AUDIO_ID);
    ASSERT_NE(effect, AudioEngine::INVALID_AUDIO_ID);
    // The two sounds are put in opposite states on purpose: a hook that paused everything would
    // change the music, and one that resumed everything would change the effect.
    AudioEngine::pause(effect);
    auto audioIsAsItWas = [&] {
        EXPECT_EQ(AudioEngine::getState(music), AudioState::PLAYING);
        EXPECT_EQ(AudioEngine::getState(effect), AudioState::PAUSED);
    };
    auto keysBefore = UserDefault::getInstance()->keys();
    app.applicationDidEnterBackground();
    EXPECT_FALSE(Director::getInstance()->isAnimating());
    EXPECT_EQ(Director::getInstance()->getRunningScene(), first.get());
    audioIsAsItWas();
    app.applicationWillEnterForeground();
    EXPECT_TRUE(Director::getInstance()->isAnimating());
    EXPECT_EQ(Director::getInstance()->getRunningScene(), first.get());
    audioIsAsItWas();
    EXPECT_EQ(UserDefault::getInstance()->keys(), keysBefore);  // nothing saved or reset
    AudioEngine::stopAll();
}

TEST_F(Startup, NativeEntryLogsUnderMainAndCreatesTheApplication) {
    std::vector<std::string> lines;
    auto old = setLogSink([&](LogLevel level, const char* tag, const std::string& m) {
        // Lines of other levels are passed over, so they cannot upset the exact comparison below.
        if (level == LogLevel::Debug) lines.push_back(std::string(tag) + ":" + m);
    });
    tenrooms_native_init(nullptr);
    // The sink refers to the local lines vector, so the old sink has to be back before this test
    // returns.
    setLogSink(old);
    EXPECT_EQ(lines, std::vector<std::string>{"main:tenrooms_native_init"});
    // A dynamic_cast of null gives null, so this checks both that an application exists and that
    // it is of this type.
    EXPECT_NE(dynamic_cast<GameApplication*>(Application::getInstance()), nullptr);
}

}  // namespace
