// Scene-file loading and view switching: a 500-node scene file read from the
// asset root and built into nodes, and timeline view switches on rooms of 500,
// 5,000 and 50,000 nodes. The cost must grow linearly with the room: scripts/bench
// prints time(50k) / time(5k) against its bound.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CacheEviction.h"
#include "engine/assets/FileUtils.h"
#include "engine/assets/SceneLoader.h"
#include "engine/assets/SpriteFrameCache.h"
#include "engine/base/Log.h"
#include "engine/render/Texture.h"
#include "engine/scene/Director.h"

using namespace engine;

namespace {

// A room-like file: `groups` holders of 4 children each (sprites on atlas
// frames and plain nodes, `styled` with scale, rotation, opacity and colour),
// plus a timeline with `views` frames keying visibility and position of every
// holder. Unstyled, 50,000 nodes stay inside a scene file's size limit.
std::string roomXml(int nodes, int views, bool styled = true) {
    std::string x = "<scene version=\"1\">\n<node name=\"root\" width=\"854\" height=\"480\">\n";
    int groups = std::max(1, (nodes - 1) / 5);
    for (int g = 0; g < groups; ++g) {
        std::string name = "obj" + std::to_string(g);
        x += "  <node name=\"" + name + "\" x=\"" + std::to_string(g % 854) + "\" y=\"" +
             std::to_string(g % 480) + "\" anchorX=\"0.5\" anchorY=\"0.5\" z=\"" +
             std::to_string(g % 3) + "\">\n";
        for (int c = 0; c < 4; ++c)
            x += "    <node type=\"" + std::string(c % 2 ? "Node" : "Sprite") + "\" name=\"p" +
                 std::to_string(c) + "\" frame=\"f" + std::to_string(c) + ".png\"" +
                 (styled ? " scaleX=\"1.5\" rotation=\"30\" opacity=\"200\" color=\"#80ff80\""
                         : "") +
                 "/>\n";
        x += "  </node>\n";
    }
    x += "</node>\n<timeline fps=\"60\">\n";
    for (int g = 0; g < groups; ++g) {
        std::string name = "obj" + std::to_string(g);
        x += "  <track node=\"" + name + "\" property=\"visible\">";
        for (int v = 0; v < views; ++v)
            x += "<key frame=\"" + std::to_string(v) + "\" value=\"" +
                 ((g + v) % 2 ? "true" : "false") + "\"/>";
        x += "</track>\n  <track node=\"" + name + "/p0\" property=\"position\">";
        for (int v = 0; v < views; ++v)
            x += "<key frame=\"" + std::to_string(v) + "\" value=\"" + std::to_string(v * 10) +
                 "," + std::to_string(g) + "\"/>";
        x += "</track>\n";
    }
    x += "</timeline>\n</scene>\n";
    return x;
}

void setUpAssets() {
    static bool done = false;
    if (done) return;
    done = true;
    // As the desktop program runs without --verbose: the default output (stderr), debug
    // lines dropped by level, warnings and errors formatted and written.
    setLogQuiet(false);
    setLogLevel(LogLevel::Info);
    // Nodes reach the action manager through the Director: without one, runAction is
    // refused and a view switch would time nothing.
    Director::getInstance();
    auto tex = Texture::createWithPixels(8, 8, std::vector<uint8_t>(8 * 8 * 4, 255));
    for (int c = 0; c < 4; ++c) {
        std::string name = std::string("f").append(std::to_string(c)).append(".png");
        SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::create(tex, Rect(0, 0, 8, 8)),
                                                        name);
    }
    // Removed again when the program ends.
    static struct TempDir {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("tenrooms_scene_bench_" + std::to_string(::getpid()));
        ~TempDir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } temp;
    const auto& dir = temp.path;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "room500.csb") << roomXml(500, 4);
    FileUtils::getInstance()->setDefaultRoot(dir.string());
}

void BM_LoadScene500FromFile(benchmark::State& state) {
    setUpAssets();
    for (auto _ : state) {
        Ref<Node> root = SceneLoader::createNode("room500.csb");
        benchmark::DoNotOptimize(root.get());
    }
}
BENCHMARK(BM_LoadScene500FromFile)->Unit(benchmark::kMicrosecond);

void BM_LoadScene500Timeline(benchmark::State& state) {
    setUpAssets();
    for (auto _ : state) {
        Ref<ActionTimeline> tl = SceneLoader::createTimeline("room500.csb");
        benchmark::DoNotOptimize(tl.get());
    }
}
BENCHMARK(BM_LoadScene500Timeline)->Unit(benchmark::kMicrosecond);

// A generated room of state.range(0) nodes with four views, its nodes and timeline;
// false (the benchmark skipped) when it does not load.
bool loadGeneratedRoom(benchmark::State& state, Ref<Node>& root, Ref<ActionTimeline>& tl) {
    setUpAssets();
    std::string xml = roomXml(int(state.range(0)), 4, false);
    root = SceneLoader::createNodeFromString(xml, "bench.csb");
    tl = SceneLoader::createTimelineFromString(xml, "bench.csb");
    if (!root || !tl) {
        state.SkipWithError("the generated room does not load");
        return false;
    }
    return true;
}

// One view switch (goto frame and pause) on a room of N nodes with ~2N/5 tracks, the
// tracks' nodes already bound: what a player's later switches in a room cost.
void BM_ViewSwitch(benchmark::State& state) {
    Ref<Node> root;
    Ref<ActionTimeline> tl;
    if (!loadGeneratedRoom(state, root, tl)) return;
    root->runAction(tl);
    tl->gotoFrameAndPause(0);  // binds the tracks' nodes once
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % 4;
        tl->gotoFrameAndPause(frame);
    }
    root->stopAllActions();
}
BENCHMARK(BM_ViewSwitch)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// One view switch after an edit somewhere in the tree (a node renamed here; added or
// removed nodes count the same): every kept node is checked again before the keys apply.
void BM_ViewSwitchAfterTreeEdit(benchmark::State& state) {
    Ref<Node> root;
    Ref<ActionTimeline> tl;
    if (!loadGeneratedRoom(state, root, tl)) return;
    root->runAction(tl);
    tl->gotoFrameAndPause(0);
    Ref<Node> label = Node::create();  // a node no track names
    root->addChild(label);
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % 4;
        label->setName(frame % 2 ? "label" : "caption");
        tl->gotoFrameAndPause(frame);
    }
    root->stopAllActions();
}
BENCHMARK(BM_ViewSwitchAfterTreeEdit)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The first view switch after a room is loaded: every track's node path is looked up,
// a large parent's children through a name table, which keeps this linear in the room.
void BM_ViewSwitchFirst(benchmark::State& state) {
    Ref<Node> root;
    Ref<ActionTimeline> tl;
    if (!loadGeneratedRoom(state, root, tl)) return;
    tl->prepare();  // parsed with the file, before the room is shown
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % 4;
        tl->startWithTarget(root.get());
        tl->gotoFrameAndPause(frame);
        tl->stop();  // drops the bindings: the next switch looks every path up again
    }
}
BENCHMARK(BM_ViewSwitchFirst)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The same, the room pushed out of every cache first. Repeated on a room still in the
// caches, a 5k room's nodes and bookkeeping are all in the core's own cache and a 50k
// room's are not, and the ratio measures that step as much as the code; from memory at
// both sizes, it is the code's growth.
void BM_ViewSwitchFirstFromMemory(benchmark::State& state) {
    Ref<Node> root;
    Ref<ActionTimeline> tl;
    if (!loadGeneratedRoom(state, root, tl)) return;
    tl->prepare();
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % 4;
        state.PauseTiming();
        evictCaches();
        state.ResumeTiming();
        tl->startWithTarget(root.get());
        tl->gotoFrameAndPause(frame);
        tl->stop();
    }
}
BENCHMARK(BM_ViewSwitchFirstFromMemory)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// The reference for both: the same properties set on the same nodes by a bare walk over
// the tree, no timeline. Its growth is the machine's (the room outgrowing the caches).
void BM_ViewSwitchBareWalk(benchmark::State& state) {
    setUpAssets();
    std::string xml = roomXml(int(state.range(0)), 4, false);
    Ref<Node> root = SceneLoader::createNodeFromString(xml, "bench.csb");
    if (!root) {
        state.SkipWithError("the generated room does not load");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % 4;
        int g = 0;
        for (const Ref<Node>& holder : root->getChildren()) {
            holder->setVisible((g + frame) % 2 != 0);
            if (!holder->getChildren().empty())
                holder->getChildren().front()->setPosition(float(frame * 10), float(g));
            ++g;
        }
    }
}
BENCHMARK(BM_ViewSwitchBareWalk)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// A hostile scene file: one root with up to 200,000 plain children, built from memory.
std::string flatSceneXml(int children) {
    std::string xml = "<scene version=\"1\"><node name=\"root\">";
    for (int i = 0; i < children; ++i) xml += "<node name=\"n" + std::to_string(i) + "\"/>";
    return xml + "</node></scene>";
}

void BM_LoadFlatScene(benchmark::State& state) {
    setUpAssets();
    std::string xml = flatSceneXml(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SceneLoader::createNodeFromString(xml, "flat.csb"));
}
// Linear: scripts/bench prints time(200k) / time(20k) against its bound.
BENCHMARK(BM_LoadFlatScene)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Its reference: the same text parsed by tinyxml2 as the loader parses it, and nothing
// else. Its growth is the parser's and the machine's.
void BM_LoadFlatSceneBareParse(benchmark::State& state) {
    std::string xml = flatSceneXml(int(state.range(0)));
    for (auto _ : state) {
        tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
        doc.Parse(xml.data(), xml.size());
        benchmark::DoNotOptimize(doc.RootElement());
    }
}
BENCHMARK(BM_LoadFlatSceneBareParse)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
