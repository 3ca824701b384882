// What the dialogue and code-lock tests share: the fixture room
// (tests/game/fixtures/dialogue/room) first on the search path, then a temp
// folder for scripts written by a test and the sounds, then the checkout's res/
// (the two scene files, atlases, font, skeletons). A fresh store, sounds recorded
// by name, log lines captured, frames of exactly 1/60 s.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/AudioHandler.h"
#include "core/GameKeys.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/io/FileUtils.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "engine/storage/UserDefault.h"
#include "level/GameScene.h"
#include "support/TestSupport.h"

namespace dlgtest {

namespace fs = std::filesystem;

inline const fs::path kRoom =
    fs::path(TENROOMS_TEST_DIR) / "game" / "fixtures" / "dialogue" / "room";

using testsupport::put;

class DialogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tenrooms-dialogue-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        for (const char* s : {"dazi_eff.mp3", "button_click.mp3", "mmcw_eff.mp3",
                              "clickwup_tex.mp3", "MainButton_eff.mp3", "game_scene_bg.mp3"})
            put(dir / s, "x");
        testsupport::resetSingletons(
            [this](const std::string& n, bool, float) { played.push_back(n); });
        oldSink = engine::setLogSink(
            [this](engine::LogLevel, const char*, const std::string& m) { logs.push_back(m); });
        auto* files = engine::FileUtils::getInstance();
        files->resetForTesting();
        files->setDefaultRoot(kRoom.string());
        files->addSearchPath(dir.string());
        files->addSearchPath(TENROOMS_RES_DIR);
        files->setWritablePath((dir / "data").string());
        store()->setFilePathForTesting((dir / "store.xml").string());
        AudioHandler::getInstance()->setEffectsVolume(1.0f);
    }

    void TearDown() override {
        engine::Director::getInstance()->reset();
        scene.reset();
        engine::AudioEngine::useSilentBackend();
        AudioHandler::resetForTesting();
        engine::FileUtils::getInstance()->resetForTesting();
        store()->setFilePathForTesting("");
        engine::setLogSink(oldSink);
        fs::remove_all(dir);
    }

    engine::UserDefault* store() const { return engine::UserDefault::getInstance(); }

    // A plain running scene to hold a layer that is tested on its own.
    engine::Scene* plainScene() {
        engine::Director::getInstance()->reset();
        scene = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(scene);
        return scene.get();
    }
    // A fixture room as the running scene, past its fade-in and first tick.
    GameScene* openRoom(int level) {
        engine::Director::getInstance()->reset();  // a scene change would wait for a frame
        game = nullptr;
        scene = GameScene::scene(level);
        if (!scene) return nullptr;
        engine::Director::getInstance()->runWithScene(scene);
        game = GameScene::running();
        frames(90);
        return game;
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) engine::Director::getInstance()->step(1.0f / 60);
    }
    void tapAt(engine::Vec2 p) {
        auto* d = engine::Director::getInstance()->getEventDispatcher();
        d->touchBegan(0, p);
        d->touchEnded(0, p);
    }
    static engine::Vec2 centreOf(engine::Node* n) {
        const engine::Size& s = n->getContentSize();
        return n->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2));
    }
    void tap(engine::Node* n) { tapAt(centreOf(n)); }

    int plays(const std::string& sound) const {
        return int(std::count(played.begin(), played.end(), sound));
    }
    int logsWith(std::initializer_list<std::string> parts) const {
        int n = 0;
        for (const auto& l : logs) {
            bool all = true;
            for (const auto& p : parts) all = all && l.find(p) != std::string::npos;
            n += all;
        }
        return n;
    }

    fs::path dir;
    engine::LogSink oldSink;
    std::vector<std::string> logs;
    std::vector<std::string> played;
    engine::Ref<engine::Scene> scene;
    GameScene* game = nullptr;
};

}  // namespace dlgtest
