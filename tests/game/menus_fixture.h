// What the start-screen and level-select tests share: the game's own assets
// (res/), a fresh store and writable directory per test, sounds recorded as
// they are played, a scripted host (device language, chosen language, links)
// and log lines captured. Frames are stepped at 1/60 s; taps go through the
// real dispatcher at the centre of a node.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/AudioHandler.h"
#include "core/GameKeys.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/io/FileUtils.h"
#include "engine/platform/HostBackend.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/skeleton/Skeleton.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "menus/StartLayer.h"
#include "menus/xuanG.h"
#include "support/TestSupport.h"

namespace menutest {

namespace fs = std::filesystem;

using testsupport::put;

struct Played {
    std::string name;
    float volume;
    bool loop;
};

// The host activity: answers the language questions as told and records the
// language it is given, the link kinds asked for and the links opened.
class ScriptedHost : public engine::HostBackend {
public:
    std::string deviceLanguage;
    bool traditional = false;
    std::optional<std::string> reviewLink;  // "mygameurl" exists only when set
    std::vector<std::string> languagesSet, linkKinds, opened;

    const char* name() const override { return "scripted"; }
    bool hasStaticMethod(std::string_view name, std::string_view sig) override {
        if (name == "getyuyan") return sig == "()Ljava/lang/String;";
        if (name == "getisfantChinese") return sig == "()Z";
        if (name == "setyuyan") return sig == "(Ljava/lang/String;)V";
        if (name == "mygameurl")
            return reviewLink && sig == "(Ljava/lang/String;)Ljava/lang/String;";
        return false;
    }
    std::optional<engine::HostValue> callStatic(std::string_view name, std::string_view sig,
                                                const engine::HostSignature&,
                                                std::span<const engine::HostArg> args) override {
        if (!hasStaticMethod(name, sig)) return std::nullopt;
        engine::HostValue v;
        if (name == "getyuyan") {
            v.type = engine::HostType::Text;
            v.text = deviceLanguage;
        } else if (name == "getisfantChinese") {
            v.type = engine::HostType::Bool;
            v.boolValue = traditional;
        } else if (name == "setyuyan") {
            languagesSet.emplace_back(args[0].text);
        } else {
            linkKinds.emplace_back(args[0].text);
            v.type = engine::HostType::Text;
            v.text = *reviewLink;
        }
        return v;
    }
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
};

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tenrooms-menus-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The sounds only need to exist; real ones in res/ are found first.
        for (const char* s : {"main_music.mp3", "button_click.mp3", "game_scene_bg.mp3",
                              "dazi_eff.mp3", "clickwup_tex.mp3", "open_eff.mp3"})
            put(dir / "sounds" / s, "x");
        testsupport::resetSingletons([this](const std::string& n, bool loop, float volume) {
            played.push_back({n, volume, loop});
        });
        auto* files = engine::FileUtils::getInstance();
        files->setDefaultRoot(fs::path(TENROOMS_RES_DIR).parent_path().string());
        files->addSearchPath("res");
        files->addSearchPath((dir / "sounds").string());
        engine::HostCall::setBackend(&host);
        engine::SpriteFrameCache::getInstance()->removeSpriteFrames();
        engine::SkeletonFactory::getInstance()->clear();
        freshStore();
        previousSink = engine::setLogSink(
            [this](engine::LogLevel, const char*, const std::string& m) { logs.push_back(m); });
    }

    void TearDown() override {
        engine::setLogSink(previousSink);
        engine::HostCall::setBackend(nullptr);
        engine::Director::getInstance()->reset();
        engine::AudioEngine::useSilentBackend();
        engine::SkeletonFactory::getInstance()->clear();
        fs::remove_all(dir);
    }

    // A new installation: empty writable directory, and "islongload" false as
    // launch leaves it.
    void freshStore() {
        static int n = 0;
        engine::FileUtils::getInstance()->setWritablePath(
            (dir / ("data" + std::to_string(++n))).string());
        engine::UserDefault::getInstance()->reload();
        store()->setBoolForKey(gamekeys::islongload, false);
    }

    static engine::UserDefault* store() { return engine::UserDefault::getInstance(); }

    // Runs a new start screen the way launch does; null when it could not be built.
    StartLayer* launch() {
        engine::Ref<engine::Scene> scene = StartLayer::scene();
        engine::Director::getInstance()->runWithScene(scene);
        step(2);  // the scene change, then the next-frame call-back of init
        return startLayer();
    }

    static StartLayer* startLayer() {
        engine::Scene* s = engine::Director::getInstance()->getRunningScene();
        if (!s) return nullptr;
        for (const auto& c : s->getChildren())
            if (auto* layer = dynamic_cast<StartLayer*>(c.get())) return layer;
        return nullptr;
    }

    // The level select open on the running start screen, or null.
    static xuanG* levelSelect() {
        StartLayer* start = startLayer();
        if (!start) return nullptr;
        for (const auto& c : start->getChildren())
            if (auto* select = dynamic_cast<xuanG*>(c.get())) return select;
        return nullptr;
    }

    static void step(int frames) {
        for (int i = 0; i < frames; ++i) engine::Director::getInstance()->step(1.0f / 60);
    }
    static void stepSeconds(float seconds) { step(int(std::lround(seconds * 60))); }

    static engine::Vec2 centreOf(const engine::Node* n) {
        const engine::Size& s = n->getContentSize();
        return n->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2));
    }
    static engine::EventDispatcher* touches() {
        return engine::Director::getInstance()->getEventDispatcher();
    }
    static void tapAt(engine::Vec2 p) {
        touches()->touchBegan(0, p);
        step(1);
        touches()->touchEnded(0, p);
        step(1);
    }
    static void tap(const engine::Node* n) {
        ASSERT_NE(n, nullptr);
        tapAt(centreOf(n));
    }

    // Sprite frame shown by a node ("" when it shows none).
    static std::string frameOf(const engine::Node* n) {
        auto* s = dynamic_cast<const engine::Sprite*>(n);
        return s && s->getSpriteFrame() ? s->getSpriteFrame()->getName() : "";
    }

    int clicks() const {
        int n = 0;
        for (const auto& p : played) n += p.name == "button_click.mp3";
        return n;
    }

    bool logged(const std::string& part) const {
        for (const auto& l : logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    fs::path dir;
    ScriptedHost host;
    std::vector<Played> played;
    std::vector<std::string> logs;
    engine::LogSink previousSink;
};

}  // namespace menutest
