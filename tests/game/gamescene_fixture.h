// What the level-scene tests share: a fixture room opened as the running scene,
// with a fresh store and writable directory, sounds recorded by name, host calls
// counted and log lines captured. Frames are stepped at 1/60 s.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/AudioHandler.h"
#include "core/GameKeys.h"
#include "core/LevelXml.h"
#include "dialogue/Gameduihua.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/io/FileUtils.h"
#include "engine/platform/HostBackend.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "hud/mianSceneui.h"
#include "level/GameScene.h"
#include "support/TestSupport.h"

namespace roomtest {

namespace fs = std::filesystem;

// Each room is a directory below this one, laid out as an asset root. useRoom joins the room name
// onto it.
inline const fs::path kRooms = fs::path(TENROOMS_TEST_DIR) / "game" / "fixtures" / "rooms";

using testsupport::slurp;

using testsupport::put;

// A host that has the interstitial method and counts its calls.
class CountingHost : public engine::HostBackend {
public:
    const char* name() const override { return "counting"; }
    // Name and signature must both match. "()V" is the JNI form for no arguments and no result, so
    // the same name with another signature is reported as missing.
    bool hasStaticMethod(std::string_view name, std::string_view sig) override {
        return name == "showIntstart" && sig == "()V";
    }
    std::optional<engine::HostValue> callStatic(std::string_view name, std::string_view,
                                                const engine::HostSignature&,
                                                std::span<const engine::HostArg>) override {
        if (name != "showIntstart") return std::nullopt;
        // The time is the director's own clock, which moves only as frames are stepped, so tests
        // can compare it with simulated seconds.
        interstitialTimes.push_back(engine::Director::getInstance()->getTotalTime());
        return engine::HostValue{};
    }
    bool openURL(const std::string&) override { return false; }

    // One entry per interstitial call, in order, so the size is the number shown. Tests that open
    // several rooms clear it between rounds.
    std::vector<double> interstitialTimes;
};

// GoogleTest builds a new object for every test, so the vectors start empty. What outlives a test
// are the engine singletons, and SetUp and TearDown have to put those back.
class RoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/tenrooms-gamescene-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        for (const char* s : {"clickwup_tex.mp3", "open_eff.mp3", "MainButton_eff.mp3",
                              "game_scene_bg.mp3", "uibtn_eff.wav", "start_bg.mp3"})
            put(dir / "sounds" / s, "x");
        testsupport::resetSingletons(
            [this](const std::string& n, bool, float) { played.push_back(n); });
        // The sink returned here is the one that was installed before, and TearDown restores it.
        // The lambda captures this, so it must not stay installed after the test.
        oldSink = engine::setLogSink(
            [this](engine::LogLevel, const char*, const std::string& m) { logs.push_back(m); });
        useRoom("gates");
        engine::UserDefault::getInstance()->setFilePathForTesting((dir / "store.xml").string());
        AudioHandler::getInstance()->setEffectsVolume(1.0f);
        // The backend is a plain pointer to a member, so TearDown has to clear it before the
        // fixture is destroyed.
        engine::HostCall::setBackend(&host);
    }

    // The scene goes first, while the host, the recorder and the log sink are still in place for
    // whatever its teardown calls. Only then are the hooks that point into this object removed,
    // and the directory last.
    void TearDown() override {
        engine::Director::getInstance()->reset();
        scene_.reset();
        engine::HostCall::setBackend(nullptr);
        engine::AudioEngine::useSilentBackend();
        AudioHandler::resetForTesting();
        engine::FileUtils::getInstance()->setBeforeRenameHookForTesting(nullptr);
        engine::FileUtils::getInstance()->resetForTesting();
        engine::UserDefault::getInstance()->setFilePathForTesting("");
        engine::setLogSink(oldSink);
        fs::remove_all(dir);
    }

    // The asset root: a fixture room first, then the checkout's res/ (HUD, fonts,
    // the demo atlas the fixtures use), then the recorded sounds.
    void useRoom(const std::string& room) {
        auto* files = engine::FileUtils::getInstance();
        files->resetForTesting();
        // An absolute `room` replaces kRooms in this join, as std::filesystem defines it. Tests
        // use that to pass a directory of their own under `dir`.
        files->setDefaultRoot((kRooms / room).string());
        files->addSearchPath(TENROOMS_RES_DIR);
        files->addSearchPath((dir / "sounds").string());
        // The writable directory is the same for every room of a test, so a copy saved by one
        // scene can be read by the next.
        files->setWritablePath((dir / "data").string());
    }

    // Opens `level` of a fixture room as the running scene (no frame stepped yet).
    GameScene* open(const std::string& room, int level) {
        useRoom(room);
        scene_ = GameScene::scene(level);
        // On failure `game` keeps its earlier value, so callers check the returned pointer before
        // going on.
        if (!scene_) return nullptr;
        engine::Director::getInstance()->runWithScene(scene_);
        game = GameScene::running();
        return game;
    }
    // Past the fade-in (0.8 s), off the one-second tick, with the opening dialogue
    // put away as the player would (it takes every tap while it is up).
    void settle() {
        // 1.5 s lies midway between two ticks. A later step(4.0f) ends at 5.5 s and crosses the
        // ticks at 2, 3, 4 and 5 s, which is four without doubt.
        step(1.5f);
        closeDialogues();
    }
    void closeDialogues() {
        // Dialogues are collected before any is removed, because removal changes the child list
        // being iterated. The references also keep them alive while they are detached.
        std::vector<engine::Ref<engine::Node>> open;
        for (const auto& c : game->getChildren())
            if (dynamic_cast<Gameduihua*>(c.get())) open.push_back(c);
        for (auto& d : open) d->removeFromParent();
    }

    void step(float seconds) {
        // Rounding to the nearest frame keeps a product just under a whole number from losing one:
        // 0.7 s is 42 frames, 1.6 s is 96.
        const int frames = int(std::lround(seconds * 60));
        for (int i = 0; i < frames; ++i) engine::Director::getInstance()->step(1.0f / 60);
    }

    engine::Node* node(const std::string& name) { return game->sceneChild(name); }
    // The element belongs to the live level document, so a test that writes to it changes the rule
    // the next run reads.
    tinyxml2::XMLElement* rule(const std::string& name) {
        return game->XMLElementfind(name, nullptr);
    }
    std::string attr(const std::string& ruleName, const char* a) {
        tinyxml2::XMLElement* e = rule(ruleName);
        const char* v = e ? e->Attribute(a) : nullptr;
        // A missing attribute must differ from an empty one, since undoing a change list can leave
        // "" behind. A missing rule also reads as "<absent>".
        return v ? v : "<absent>";
    }
    // Calls the interpreter directly, so no overlay or listener can get in the way. Use tap()
    // where touch delivery is part of the test.
    bool ran(const std::string& name, GameScene::EventType event = GameScene::EventType::Tap) {
        return game->clickwup(node(name), event, nullptr);
    }

    static engine::Vec2 centreOf(engine::Node* n) {
        // The content size is in the node's own space: 100 by 40 gives (50, 20), which the
        // conversion turns into a world point.
        const engine::Size& s = n->getContentSize();
        return n->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2));
    }
    // Both calls use touch id 0 so that the release belongs to the press. No frame is stepped
    // between them.
    void touch(engine::Vec2 down, engine::Vec2 up) {
        auto* d = engine::Director::getInstance()->getEventDispatcher();
        d->touchBegan(0, down);
        d->touchEnded(0, up);
    }
    void tap(const std::string& name) {
        engine::Vec2 p = centreOf(node(name));
        touch(p, p);
    }

    // Taps the inventory cell of `name` the way the player does (selecting or putting away).
    void tapCell(const std::string& name) {
        for (const auto& cell : game->getHud()->getInventoryList()->getItems()) {
            if (cell->getName() != name) continue;
            // The cell holds the item sprite and, over it, a button of the same name.
            for (const auto& child : cell->getChildren()) {
                if (auto* button = dynamic_cast<engine::ui::Widget*>(child.get())) {
                    game->getHud()->btncallFunc(button, engine::ui::Widget::TouchEventType::ENDED);
                    // Returning at once also ends both loops before they touch a cell list that
                    // the call may have changed.
                    return;
                }
            }
        }
        ADD_FAILURE() << "no cell " << name;
    }

    bool hintShown() { return game->getHintBox() && game->getHintBox()->isVisible(); }
    // The text is returned even while the box is hidden, so check hintShown() as well.
    std::string hintText() { return game->getHintLabel() ? game->getHintLabel()->getString() : ""; }

    int plays(const std::string& sound) const {
        return int(std::count(played.begin(), played.end(), sound));
    }
    int logsWith(const std::string& part) const {
        int n = 0;
        // Counts matching lines, not matches: a line containing the part twice adds 1.
        for (const auto& l : logs) n += l.find(part) != std::string::npos;
        return n;
    }
    std::vector<std::string> itemNames() const {
        std::vector<std::string> names;
        for (const auto& s : game->getInventory()) names.push_back(s->getName());
        return names;
    }
    // Read from the HUD, while itemNames reads the scene's inventory. Comparing both with one list
    // shows that they agree, order included.
    std::vector<std::string> cellNames() const {
        std::vector<std::string> names;
        if (auto* list = game->getHud()->getInventoryList())
            for (const auto& cell : list->getItems()) names.push_back(cell->getName());
        return names;
    }
    std::vector<std::string> objectEntries() const {
        std::vector<std::string> names;
        for (auto* e = game->getObjectList()->FirstChildElement(); e; e = e->NextSiblingElement())
            names.push_back(e->Name());
        return names;
    }
    size_t listenersOf(engine::Node* n) const {
        return engine::Director::getInstance()
            ->getEventDispatcher()
            ->getListenersForTarget(n)
            .size();
    }
    // Looks at the first listener only, and a node without one gives false, so a false result does
    // not prove that the node takes touches.
    bool listenerPaused(engine::Node* n) const {
        auto ls = engine::Director::getInstance()->getEventDispatcher()->getListenersForTarget(n);
        return !ls.empty() && ls.front()->isPaused();
    }
    fs::path writable() const { return engine::FileUtils::getInstance()->getWritablePath(); }
    engine::UserDefault* store() const { return engine::UserDefault::getInstance(); }

    fs::path dir;
    engine::LogSink oldSink;
    std::vector<std::string> logs;
    std::vector<std::string> played;
    CountingHost host;
    engine::Ref<engine::Scene> scene_;
    // Not owned: it dies with the scene, and open() sets it again.
    GameScene* game = nullptr;
};

}  // namespace roomtest
