// The game as the desktop program sets it up for a level: an asset root (the shipped
// one by default; another is searched first, the shipped one after it), a throw-away
// writable directory, no sounds, and the log set-up without --verbose (stderr; debug
// lines dropped by level, warnings and errors formatted and written).
#pragma once

#include <unistd.h>

#include <filesystem>

#include "core/AudioHandler.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"
#include "level/GameScene.h"

class BenchStage {
public:
    explicit BenchStage(const std::filesystem::path& root = TENROOMS_RES_DIR) {
        using namespace engine;
        char tmpl[] = "/tmp/tenrooms-bench-XXXXXX";
        dir_ = mkdtemp(tmpl);
        setLogQuiet(false);
        setLogLevel(LogLevel::Info);
        auto* files = FileUtils::getInstance();
        files->resetForTesting();
        files->setDefaultRoot(root.string());
        if (root != std::filesystem::path(TENROOMS_RES_DIR)) files->addSearchPath(TENROOMS_RES_DIR);
        files->setWritablePath((dir_ / "data").string());
        UserDefault::getInstance()->setFilePathForTesting((dir_ / "store.xml").string());
        AudioEngine::useSilentBackend();
        AudioHandler::resetForTesting();  // effects off: the benches measure the rest
        ui::registerUiReaders();
        registerTextReaders();
        Director::getInstance()->reset();
    }
    ~BenchStage() {
        using namespace engine;
        Director::getInstance()->reset();
        FileUtils::getInstance()->resetForTesting();
        UserDefault::getInstance()->setFilePathForTesting("");
        std::filesystem::remove_all(dir_);
    }
    BenchStage(const BenchStage&) = delete;
    BenchStage& operator=(const BenchStage&) = delete;

    // Enters the room and returns it running.
    GameScene* open(int level) {
        scene_ = GameScene::scene(level);
        engine::Director::getInstance()->runWithScene(scene_);
        return GameScene::running();
    }

private:
    std::filesystem::path dir_;
    engine::Ref<engine::Scene> scene_;
};
