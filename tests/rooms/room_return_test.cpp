// A room entered the way room 10 sends the player: its preset copy laid over the saved
// copy in the data directory, then a jump ("indijig", items kept) that restores it. The
// walkthrough tests/rooms/room<N>_return.play is then played on it headless, in every
// language, with its screenshots in rooms/room<N>_return_<language>/ of the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

class RoomReturn : public ::testing::TestWithParam<Return> {};

TEST_P(RoomReturn, PresetCopyRestoresToAPlayableRoom) {
    const Return r = GetParam();
    const std::string name = "room" + std::to_string(r.level) + "_return_" + r.lang;
    const fs::path work = fs::path(TENROOMS_ROOMS_BUILD_DIR) / name;
    const fs::path shots = fs::path(TENROOMS_ROOMS_BUILD_DIR) / "rooms" / name;
    fs::remove_all(work);
    fs::create_directories(work);
    fs::create_directories(shots);

    const fs::path preset =
        fs::path(TENROOMS_RES_DIR) / "guanka" / ("guankasysbak" + std::to_string(r.level) + ".xml");
    const std::string text = slurp(preset);
    ASSERT_FALSE(text.empty()) << preset;
    {
        std::ofstream out(work / ("guankapzBak" + std::to_string(r.level) + ".xml"),
                          std::ios::binary);
        out << text;
    }

    auto* files = FileUtils::getInstance();
    files->setDefaultRoot(TENROOMS_RES_DIR);
    ASSERT_TRUE(files->setWritablePath(work.string()));
    UserDefault::getInstance()->setFilePathForTesting((work / "UserDefault.xml").string());
    ui::registerUiReaders();
    registerTextReaders();
    AudioEngine::useSilentBackend();

    // The room first opens fresh; the jump to itself then restores it from the copy,
    // exactly as room 10's exit would.
    const int level = r.level;
    const std::string lang = r.lang;
    GameApplication app;
    GameApplication::setFirstSceneFactory([level, lang]() -> Ref<Scene> {
        writeFirstRunDefaults();
        UserDefault::getInstance()->setStringForKey(gamekeys::yuyan, lang);
        return GameScene::scene(level);
    });
    DesktopOptions opts;
    opts.headless = true;
    opts.fixedDt = 1.0f / 60;
    auto driver = FrameDriver::create(opts, &app);
    ASSERT_TRUE(driver && driver->launch());
    GameScene* game = GameScene::running();
    ASSERT_NE(game, nullptr);
    driver->stepFrame(1.0f / 60);
    game->vjiesuan(level, false);

    const fs::path script =
        fs::path(TENROOMS_TEST_DIR) / "rooms" / ("room" + std::to_string(level) + "_return.play");
    play::ParseResult parsed = play::parse(slurp(script));
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    play::Host host;
    host.stepFrame = [&] { driver->stepFrame(1.0f / 60); };
    host.screenshot = [&](const std::string& file) {
        return driver->saveScreenshot((shots / file).string());
    };
    play::Outcome out = play::run(parsed.commands, host);
    EXPECT_TRUE(out.ok) << script.string() << ": " << out.message;
    // Handed back to room 10 with the item in the inventory (the jump keeps it).
    game = GameScene::running();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getLevel(), 10);
    bool held = false;
    for (const auto& sprite : game->getInventory()) held = held || sprite->getName() == r.item;
    EXPECT_TRUE(held) << r.item;

    driver.reset();
    Director::getInstance()->reset();
    UserDefault::getInstance()->setFilePathForTesting("");
    files->resetForTesting();
}

INSTANTIATE_TEST_SUITE_P(Rooms, RoomReturn,
                         ::testing::Values(Return{6, "CN", "jinyaoshi_6g"},
                                           Return{6, "EN", "jinyaoshi_6g"},
                                           Return{6, "JP", "jinyaoshi_6g"},
                                           Return{6, "TW", "jinyaoshi_6g"}),
                         [](const ::testing::TestParamInfo<Return>& p) {
                             return "room" + std::to_string(p.param.level) + "_" + p.param.lang;
                         });

}  // namespace
