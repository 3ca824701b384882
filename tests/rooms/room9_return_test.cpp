// Room 9's preset copy: the saved copy its walkthrough makes at the door (the door's
// rule saves the room before room 10 lays the preset over it, so it is caught the
// frame it appears) must be the checked-in preset; and the room entered the way room 10
// sends the player, the preset laid over the saved copy and a jump with the items kept,
// is played to its crystal and back by tests/rooms/room9_return.play, in every language.
// Screenshots go to rooms/room9_preset_<language>/ and rooms/room9_return_<language>/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "PlayScript.h"
#include "app/GameApplication.h"
#include "app/GameKeys.h"
#include "engine/assets/FileUtils.h"
#include "engine/audio/AudioEngine.h"
#include "engine/platform/DesktopLoop.h"
#include "engine/scene/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"
#include "level/GameScene.h"
#include "minigames/MiniRandom.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

constexpr int kLevel = 9;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path presetPath() { return fs::path(TENROOMS_RES_DIR) / "guanka" / "guankasysbak9.xml"; }

class Room9 : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override {
        driver_.reset();
        Director::getInstance()->reset();
        UserDefault::getInstance()->setFilePathForTesting("");
        FileUtils::getInstance()->resetForTesting();
        minirandom::setFixedSeed(std::nullopt);
    }

    // Starts room 9 fresh in a clean data directory `work`.
    void launch(const fs::path& work, const std::function<void()>& prepare) {
        fs::remove_all(work);
        fs::create_directories(work);
        if (prepare) prepare();
        auto* files = FileUtils::getInstance();
        files->setDefaultRoot(TENROOMS_RES_DIR);
        ASSERT_TRUE(files->setWritablePath(work.string()));
        UserDefault::getInstance()->setFilePathForTesting((work / "UserDefault.xml").string());
        ui::registerUiReaders();
        registerTextReaders();
        AudioEngine::useSilentBackend();
        const std::string lang = GetParam();
        GameApplication::setFirstSceneFactory([lang]() -> Ref<Scene> {
            writeFirstRunDefaults();
            UserDefault::getInstance()->setStringForKey(gamekeys::yuyan, lang);
            return GameScene::scene(kLevel);
        });
        DesktopOptions opts;
        opts.headless = true;
        opts.fixedDt = 1.0f / 60;
        driver_ = FrameDriver::create(opts, &app_);
        ASSERT_TRUE(driver_ && driver_->launch());
        ASSERT_NE(GameScene::running(), nullptr);
        driver_->stepFrame(1.0f / 60);
    }

    play::Outcome play(const std::string& script, const fs::path& shots,
                       const std::function<void()>& afterFrame) {
        fs::create_directories(shots);
        const fs::path file = fs::path(TENROOMS_TEST_DIR) / "rooms" / script;
        play::ParseResult parsed = play::parse(slurp(file));
        EXPECT_TRUE(parsed.error.empty()) << parsed.error;
        play::Host host;
        host.stepFrame = [&] {
            driver_->stepFrame(1.0f / 60);
            if (afterFrame) afterFrame();
        };
        host.screenshot = [&](const std::string& name) {
            return driver_->saveScreenshot((shots / name).string());
        };
        return play::run(parsed.commands, host);
    }

    fs::path dir(const std::string& kind) const {
        return fs::path(TENROOMS_ROOMS_BUILD_DIR) / ("room9_" + kind + "_" + GetParam());
    }
    fs::path shots(const std::string& kind) const {
        return fs::path(TENROOMS_ROOMS_BUILD_DIR) / "rooms" / ("room9_" + kind + "_" + GetParam());
    }

    GameApplication app_;
    std::unique_ptr<FrameDriver> driver_;
};

TEST_P(Room9, WalkthroughSavesThePresetCopy) {
    const fs::path work = dir("preset");
    minirandom::setFixedSeed(9);
    launch(work, nullptr);
    const fs::path saved = work / "guankapzBak9.xml";
    std::string caught;
    play::Outcome out = play("room9.play", shots("preset"), [&] {
        if (caught.empty() && fs::exists(saved)) caught = slurp(saved);
    });
    ASSERT_TRUE(out.ok) << out.message;
    ASSERT_FALSE(caught.empty()) << "the door did not save the room";
    EXPECT_EQ(caught, slurp(presetPath()))
        << "res/guanka/guankasysbak9.xml is not what playing room 9 saves; copy " << saved.string()
        << " over it";
}

TEST_P(Room9, PresetCopyRestoresToAPlayableRoom) {
    const fs::path work = dir("return");
    const std::string text = slurp(presetPath());
    ASSERT_FALSE(text.empty()) << presetPath();
    launch(work, [&] {
        std::ofstream out(work / "guankapzBak9.xml", std::ios::binary);
        out << text;
    });
    // The room opens fresh first; the jump to itself restores it from the copy, exactly
    // as room 10's exit does.
    GameScene::running()->vjiesuan(kLevel, false);
    play::Outcome out = play("room9_return.play", shots("return"), nullptr);
    EXPECT_TRUE(out.ok) << out.message;
}

INSTANTIATE_TEST_SUITE_P(Languages, Room9, ::testing::Values("CN", "EN", "JP", "TW"));

}  // namespace
