// The level scene: one tap on a typical rule, loading a fixture room, and the view
// switch on generated rooms of 500, 5,000 and 50,000 rule elements and nodes (it
// must grow linearly: node look-ups go through the room's name index).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AudioHandler.h"
#include "dialogue/Gameduihua.h"
#include "engine/assets/FileUtils.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"
#include "level/GameScene.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

const fs::path kRooms = fs::path(TENROOMS_RES_DIR) / ".." / "tests" / "game" / "fixtures" / "rooms";

void write(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// A room of n objects, each with a rule carrying the usual state attributes, and a
// timeline keying every tenth node over two views.
void writeRoom(const fs::path& root, int n) {
    std::string scene =
        "<scene version=\"1\">\n<node name=\"root\" width=\"854\" height=\"480\">\n";
    std::string objects, rules, tracks;
    for (int i = 0; i < n; ++i) {
        std::string name = "obj" + std::to_string(i);
        scene += "<node name=\"" + name + "\" x=\"" + std::to_string(i % 800) + "\" y=\"" +
                 std::to_string(i % 400) + "\" width=\"40\" height=\"40\"/>\n";
        objects += "<" + name + "/>";
        rules += "<" + name + " iskezhixing=\"1\" setkezhixing=\"0\" setvisible=\"" +
                 std::to_string(i % 2) + "\" daoqianz=\"" + std::to_string(i % 2) +
                 "\" setpos=\"1\" x=\"" + std::to_string(i % 700) + ".5\" y=\"120\" znumm=\"3\"" +
                 (i % 3 == 0 ? " buqcmn=\"1\"" : "") + "/>\n";
        if (i % 10 == 0)
            tracks += "<track node=\"" + name +
                      "\" property=\"visible\"><key frame=\"0\" value=\"true\"/>"
                      "<key frame=\"1\" value=\"false\"/></track>\n";
    }
    scene +=
        "<node name=\"xiangyou_7\"/><node name=\"tex_gug\" width=\"854\" height=\"480\"/>"
        "<node name=\"tancly\" z=\"2\"/>\n</node>\n<timeline fps=\"60\" duration=\"2\">\n" +
        tracks + "</timeline>\n</scene>\n";
    write(root / "guanka" / "MainScene1.csb", scene);
    write(root / "guanka" / "guankapz1.xml",
          "<guanka><wupin>" + objects + "</wupin><guize>\n" + rules + "</guize></guanka>\n");
    write(root / "CN" / "tishi.xml", "<tishi><xiaoxi a=\"\"><t/></xiaoxi><wupin/></tishi>\n");
}

// A quiet stage: the asset root, a throw-away writable directory, no sounds, no log.
class Stage {
public:
    explicit Stage(const fs::path& root) {
        char tmpl[] = "/tmp/tenrooms-bench-XXXXXX";
        dir_ = mkdtemp(tmpl);
        old_ = setLogSink([](LogLevel, const char*, const std::string&) {});
        auto* files = FileUtils::getInstance();
        files->resetForTesting();
        files->setDefaultRoot(root.string());
        files->addSearchPath(TENROOMS_RES_DIR);
        files->setWritablePath((dir_ / "data").string());
        UserDefault::getInstance()->setFilePathForTesting((dir_ / "store.xml").string());
        AudioEngine::useSilentBackend();
        AudioHandler::resetForTesting();  // effects off: the bench measures the rules
        ui::registerUiReaders();
        registerTextReaders();
        Director::getInstance()->reset();
    }
    ~Stage() {
        Director::getInstance()->reset();
        FileUtils::getInstance()->resetForTesting();
        UserDefault::getInstance()->setFilePathForTesting("");
        setLogSink(old_);
        fs::remove_all(dir_);
    }
    GameScene* open(int level) {
        scene_ = GameScene::scene(level);
        Director::getInstance()->runWithScene(scene_);
        return GameScene::running();
    }

private:
    fs::path dir_;
    LogSink old_;
    Ref<Scene> scene_;
};

// One tap on a repeatable rule: execute step, a hint and a change list.
void BM_clickwupTypicalRule(benchmark::State& state) {
    Stage stage(kRooms / "changes");
    GameScene* game = stage.open(1);
    tinyxml2::XMLElement* rules = game->getRuleList();
    tinyxml2::XMLElement* rule = rules->InsertNewChildElement("dianji");
    for (auto [a, v] : {std::pair{"iskezhixing", "1"},
                        {"setkezhixing", "1"},
                        {"setvisible", "1"},
                        {"daoqianz", "0"},
                        {"tishi", "gexing"},
                        {"iszhanlia", "1"}})
        rule->SetAttribute(a, v);
    rule->InsertNewChildElement("men")->SetAttribute("zhuangtai", "1");
    Ref<Sprite> node = Sprite::create();
    node->setName("dianji");
    for (auto _ : state)
        benchmark::DoNotOptimize(game->clickwup(node, GameScene::EventType::Tap, nullptr));
}
BENCHMARK(BM_clickwupTypicalRule);

// Loading a fixture room into a running level scene, in place of the one there.
// Between loads a frame passes (the engine retires what was removed) and the
// opening dialogue is put away, as in play.
void BM_initMyianFixtureRoom(benchmark::State& state) {
    Stage stage(kRooms / "gates");
    GameScene* game = stage.open(1);
    for (auto _ : state) {
        state.PauseTiming();
        Director::getInstance()->step(1.0f / 60);
        std::vector<Ref<Node>> dialogues;
        for (const auto& c : game->getChildren())
            if (dynamic_cast<Gameduihua*>(c.get())) dialogues.push_back(c);
        for (auto& d : dialogues) d->removeFromParent();
        state.ResumeTiming();
        game->initMyian(false);
    }
}
BENCHMARK(BM_initMyianFixtureRoom)->Unit(benchmark::kMicrosecond);

// Switching between the two views of a generated room.
void BM_loadactiongotoFrameAndPause(benchmark::State& state) {
    int n = int(state.range(0));
    char tmpl[] = "/tmp/tenrooms-bench-room-XXXXXX";
    fs::path root = mkdtemp(tmpl);
    writeRoom(root, n);
    {
        Stage stage(root);
        GameScene* game = stage.open(1);
        int view = 0;
        for (auto _ : state) {
            view ^= 1;
            game->loadactiongotoFrameAndPause(view);
        }
        state.SetComplexityN(n);
        state.counters["per_element"] =
            benchmark::Counter(double(n) * double(state.iterations()),
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_loadactiongotoFrameAndPause)
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace
