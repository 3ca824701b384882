// Every shipped room drawn by the GL ES 2 renderer (Mesa's software driver, no
// display) and by the software renderer, pixel by pixel within the tolerance
// of gl_compare.h: each room's entry at the desktop's size and at a phone's,
// and the frames the walkthroughs of rooms 1 and 2 take screenshots of.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "PlayScript.h"
#include "app/GameApplication.h"
#include "core/GameKeys.h"
#include "engine/audio/AudioEngine.h"
#include "engine/io/FileUtils.h"
#include "engine/platform/DesktopLoop.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"
#include "gl_compare.h"
#include "level/GameScene.h"
#include "minigames/MiniRandom.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

// A file that cannot be opened gives an empty string here, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The level picks the scene, seeds the random numbers and names the walkthrough's script; the
// width also decides whether the picture keeps its shape.
struct Room {
    int level;
    int width, height;
};

// A room launched headless (software, the reference) with a GL target of the same size.
class GlRooms : public ::testing::TestWithParam<Room> {
protected:
    // The driver goes first, since it was given the address of app_, and then the GL target; only
    // after that are the process-wide singletons put back, so the next room starts without this
    // one's paths, defaults file or seed.
    void TearDown() override {
        driver_.reset();
        gl_.reset();
        Director::getInstance()->reset();
        UserDefault::getInstance()->setFilePathForTesting("");
        FileUtils::getInstance()->resetForTesting();
        minirandom::setFixedSeed(std::nullopt);
    }

    void launch() {
        const Room room = GetParam();
        work_ = fs::path(testing::TempDir()) /
                ("gl_rooms_" + std::to_string(room.level) + "_" + std::to_string(room.width));
        // The entry test and the walkthrough of the same room and size share this folder, for
        // example gl_rooms_1_854, so what an earlier run saved has to go before the game starts.
        fs::remove_all(work_);
        fs::create_directories(work_);
        auto* files = FileUtils::getInstance();
        files->setDefaultRoot(TENROOMS_RES_DIR);
        ASSERT_TRUE(files->setWritablePath(work_.string()));
        UserDefault::getInstance()->setFilePathForTesting((work_ / "UserDefault.xml").string());
        ui::registerUiReaders();
        registerTextReaders();
        AudioEngine::useSilentBackend();
        // A fixed seed gives the room the same random choices on each run; TearDown lifts it again
        // with nullopt.
        minirandom::setFixedSeed(room.level);
        const int n = room.level;
        // Captures the level by value, because the factory is stored statically and can be called
        // after launch() has returned. EN is set after the first-run defaults, so they cannot
        // replace it.
        GameApplication::setFirstSceneFactory([n]() -> Ref<Scene> {
            writeFirstRunDefaults();
            UserDefault::getInstance()->setStringForKey(gamekeys::yuyan, "EN");
            return GameScene::scene(n);
        });
        DesktopOptions opts;
        opts.headless = true;
        opts.fixedDt = 1.0f / 60;
        opts.width = room.width;
        opts.height = room.height;
        opts.keepAspect = room.width == 854;  // the desktop window's bars; the phone's exact fit
        driver_ = FrameDriver::create(opts, &app_);
        ASSERT_TRUE(driver_ && driver_->launch());
        ASSERT_NE(GameScene::running(), nullptr);
        gl_ = std::make_unique<gltest::GlTarget>(room.width, room.height);
        ASSERT_TRUE(*gl_) << "no GL ES 2 context: " << gl_->error;
        // Both renderers get the same setting; otherwise their pictures would be scaled and placed
        // differently.
        gl_->gl->setKeepAspect(opts.keepAspect);
    }

    // The frame on show, drawn again by GL from the same queue, against the software one.
    void compareFrame(const std::string& what) {
        SCOPED_TRACE(what);
        // No step may come between reading the software frame and building the queue: the scene
        // would move on and the two pictures would show different moments.
        auto sw = driver_->readFrame();
        ASSERT_TRUE(sw);
        Director* dir = Director::getInstance();
        RenderQueue queue;
        dir->buildQueue(queue);
        auto gl = gl_->draw(queue, dir->getDesignResolutionSize(), dir->getClearColor());
        ASSERT_TRUE(gl);
        gltest::Diff d = gltest::compare(*gl, *sw);
        EXPECT_TRUE(d.withinTolerance()) << d.describe();
        // Counts a frame even when it differs, but not one that either renderer failed to deliver,
        // as the assertions above return first.
        ++compared_;
        // The folder must already exist, since an ofstream creates none. Both pictures are
        // written, so they can be laid side by side.
        if (!d.withinTolerance() && getenv("TENROOMS_GL_DIFF_DIR")) {
            const fs::path out = getenv("TENROOMS_GL_DIFF_DIR");
            std::ofstream(out / (what + "-gl.png"), std::ios::binary) << encodePng(*gl);
            std::ofstream(out / (what + "-software.png"), std::ios::binary) << encodePng(*sw);
        }
    }

    std::string name() const {
        const Room r = GetParam();
        return "room" + std::to_string(r.level) + "-" + std::to_string(r.width) + "x" +
               std::to_string(r.height);
    }

    // Declared before driver_, which holds its address, so that it is destroyed after it.
    GameApplication app_;
    std::unique_ptr<FrameDriver> driver_;
    std::unique_ptr<gltest::GlTarget> gl_;
    fs::path work_;
    // Frames compared so far; the walkthrough checks it at its end.
    int compared_ = 0;
};

TEST_P(GlRooms, EntryFrameMatchesTheSoftwareRenderer) {
    launch();
    // The first frames settle the room's opening animations.
    for (int i = 0; i < 3; ++i) driver_->stepFrame(1.0f / 60);
    compareFrame(name() + "-entry");
}

// Joined with an underscore where name() has a hyphen, because gtest accepts only letters, digits
// and underscores in a parameter's name: room 3 becomes room3_854x480.
std::string roomName(const ::testing::TestParamInfo<Room>& p) {
    return "room" + std::to_string(p.param.level) + "_" + std::to_string(p.param.width) + "x" +
           std::to_string(p.param.height);
}

INSTANTIATE_TEST_SUITE_P(Desktop, GlRooms,
                         ::testing::Values(Room{1, 854, 480}, Room{2, 854, 480}, Room{3, 854, 480},
                                           Room{4, 854, 480}, Room{5, 854, 480}, Room{6, 854, 480},
                                           Room{7, 854, 480}, Room{8, 854, 480}, Room{9, 854, 480},
                                           Room{10, 854, 480}),
                         roomName);
INSTANTIATE_TEST_SUITE_P(Phone, GlRooms,
                         ::testing::Values(Room{1, 1280, 720}, Room{2, 1280, 720},
                                           Room{3, 1280, 720}, Room{4, 1280, 720},
                                           Room{5, 1280, 720}, Room{6, 1280, 720},
                                           Room{7, 1280, 720}, Room{8, 1280, 720},
                                           Room{9, 1280, 720}, Room{10, 1280, 720}),
                         roomName);

// Mid-walkthrough: wherever the walkthrough takes a screenshot, GL draws the same frame.
class GlWalkthrough : public GlRooms {};

TEST_P(GlWalkthrough, ScreenshotFramesMatchTheSoftwareRenderer) {
    launch();
    driver_->stepFrame(1.0f / 60);
    const fs::path file = fs::path(TENROOMS_TEST_DIR) / "rooms" /
                          ("room" + std::to_string(GetParam().level) + ".play");
    play::ParseResult parsed = play::parse(slurp(file));
    ASSERT_TRUE(parsed.error.empty()) << file.string() << ": " << parsed.error;
    play::Host host;
    host.stepFrame = [&] { driver_->stepFrame(1.0f / 60); };
    // Returns true even after a mismatch, so the script plays on and later frames are compared
    // too; gtest has already recorded the failure. A shot called a/door.png at width 854 is
    // labelled door-854.
    host.screenshot = [&](const std::string& shot) {
        compareFrame(fs::path(shot).stem().string() + "-" + std::to_string(GetParam().width));
        return true;
    };
    play::Outcome out = play::run(parsed.commands, host);
    EXPECT_TRUE(out.ok) << out.message;
    // Keeps a script that takes hardly any screenshots from passing with next to nothing compared.
    EXPECT_GE(compared_, 5);
}

// One room at each size, so that the walkthroughs cover both the kept shape (854) and the exact
// fit (1280).
INSTANTIATE_TEST_SUITE_P(Rooms, GlWalkthrough,
                         ::testing::Values(Room{1, 854, 480}, Room{2, 1280, 720}), roomName);

}  // namespace
