// Rooms 6 and 9 entered the way room 10 sends the player: the room's preset copy laid
// over the saved copy in the data directory, then a jump ("indijig", items kept) that
// restores it. The walkthrough tests/rooms/room<N>_return.play is then played on it
// headless, in every language, and must hand the player back to room 10 with the room's
// item. Room 9's preset is also checked against the saved copy its own walkthrough makes
// at the door (room 6's is compared in rooms.cmake). Screenshots go to
// rooms/room<N>_<kind>_<language>/ of the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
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
#include "level/GameScene.h"
#include "minigames/MiniRandom.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Return {
    int level;
    const char* lang;
    const char* item;  // what the player finds there and takes back to room 10
};

// Launches a room headless on a clean data directory and plays walkthroughs on it.
class RoomReturn : public ::testing::TestWithParam<Return> {
protected:
    void TearDown() override {
        driver_.reset();
        Director::getInstance()->reset();
        UserDefault::getInstance()->setFilePathForTesting("");
        FileUtils::getInstance()->resetForTesting();
        minirandom::setFixedSeed(std::nullopt);
    }

    std::string level() const { return std::to_string(GetParam().level); }
    fs::path presetPath() const {
        return fs::path(TENROOMS_RES_DIR) / "guanka" / ("guankasysbak" + level() + ".xml");
    }
    fs::path savedPath() const { return work_ / ("guankapzBak" + level() + ".xml"); }
    std::string runName(const std::string& kind) const {
        return "room" + level() + "_" + kind + "_" + GetParam().lang;
    }

    // Starts the room fresh in a clean data directory for `kind`; `prepare` runs on
    // the empty directory before the game starts.
    void launch(const std::string& kind, const std::function<void()>& prepare) {
        work_ = fs::path(TENROOMS_ROOMS_BUILD_DIR) / runName(kind);
        shots_ = fs::path(TENROOMS_ROOMS_BUILD_DIR) / "rooms" / runName(kind);
        fs::remove_all(work_);
        fs::create_directories(work_);
        fs::create_directories(shots_);
        if (prepare) prepare();
        auto* files = FileUtils::getInstance();
        files->setDefaultRoot(TENROOMS_RES_DIR);
        ASSERT_TRUE(files->setWritablePath(work_.string()));
        UserDefault::getInstance()->setFilePathForTesting((work_ / "UserDefault.xml").string());
        ui::registerUiReaders();
        registerTextReaders();
        AudioEngine::useSilentBackend();
        const int n = GetParam().level;
        const std::string lang = GetParam().lang;
        GameApplication::setFirstSceneFactory([n, lang]() -> Ref<Scene> {
            writeFirstRunDefaults();
            UserDefault::getInstance()->setStringForKey(gamekeys::yuyan, lang);
            return GameScene::scene(n);
        });
        DesktopOptions opts;
        opts.headless = true;
        opts.fixedDt = 1.0f / 60;
        driver_ = FrameDriver::create(opts, &app_);
        ASSERT_TRUE(driver_ && driver_->launch());
        ASSERT_NE(GameScene::running(), nullptr);
        driver_->stepFrame(1.0f / 60);
    }

    // Plays tests/rooms/`script`; `afterFrame` (if any) runs after every frame.
    play::Outcome play(const std::string& script, const std::function<void()>& afterFrame) {
        const fs::path file = fs::path(TENROOMS_TEST_DIR) / "rooms" / script;
        play::ParseResult parsed = play::parse(slurp(file));
        EXPECT_TRUE(parsed.error.empty()) << file.string() << ": " << parsed.error;
        play::Host host;
        host.stepFrame = [&] {
            driver_->stepFrame(1.0f / 60);
            if (afterFrame) afterFrame();
        };
        host.screenshot = [&](const std::string& name) {
            return driver_->saveScreenshot((shots_ / name).string());
        };
        return play::run(parsed.commands, host);
    }

    GameApplication app_;
    std::unique_ptr<FrameDriver> driver_;
    fs::path work_, shots_;
};

TEST_P(RoomReturn, PresetCopyRestoresToAPlayableRoom) {
    const std::string text = slurp(presetPath());
    ASSERT_FALSE(text.empty()) << presetPath();
    launch("return", [&] { std::ofstream(savedPath(), std::ios::binary) << text; });
    // The room opens fresh first; the jump to itself then restores it from the copy,
    // exactly as room 10's exit does.
    GameScene::running()->vjiesuan(GetParam().level, false);
    play::Outcome out = play("room" + level() + "_return.play", nullptr);
    EXPECT_TRUE(out.ok) << out.message;
    // Handed back to room 10 with the item in the inventory (the jump keeps it).
    GameScene* game = GameScene::running();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getLevel(), 10);
    bool held = false;
    for (const auto& sprite : game->getInventory())
        held = held || sprite->getName() == GetParam().item;
    EXPECT_TRUE(held) << GetParam().item;
}

// The door's rule saves the room before room 10 lays the preset over it, so the copy
// is caught the frame it appears.
class PresetCopy : public RoomReturn {};
TEST_P(PresetCopy, IsWhatTheWalkthroughSaves) {
    minirandom::setFixedSeed(GetParam().level);
    launch("preset", nullptr);
    std::string caught;
    play::Outcome out = play("room" + level() + ".play", [&] {
        if (caught.empty() && fs::exists(savedPath())) caught = slurp(savedPath());
    });
    ASSERT_TRUE(out.ok) << out.message;
    ASSERT_FALSE(caught.empty()) << "the door did not save the room";
    EXPECT_EQ(caught, slurp(presetPath()))
        << presetPath().string() << " is not what playing the room saves; copy "
        << savedPath().string() << " over it";
}

std::string caseName(const ::testing::TestParamInfo<Return>& p) {
    return "room" + std::to_string(p.param.level) + "_" + p.param.lang;
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, RoomReturn,
    ::testing::Values(Return{6, "CN", "jinyaoshi_6g"}, Return{6, "EN", "jinyaoshi_6g"},
                      Return{6, "JP", "jinyaoshi_6g"}, Return{6, "TW", "jinyaoshi_6g"},
                      Return{9, "CN", "shuijing_9g"}, Return{9, "EN", "shuijing_9g"},
                      Return{9, "JP", "shuijing_9g"}, Return{9, "TW", "shuijing_9g"}),
    caseName);
INSTANTIATE_TEST_SUITE_P(Rooms, PresetCopy,
                         ::testing::Values(Return{9, "CN", "shuijing_9g"},
                                           Return{9, "EN", "shuijing_9g"},
                                           Return{9, "JP", "shuijing_9g"},
                                           Return{9, "TW", "shuijing_9g"}),
                         caseName);

}  // namespace
