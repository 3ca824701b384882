// Scene-file loading and view switching: a 500-node scene file read from the
// asset root and built into nodes, and timeline view switches on rooms of 5,000 and
// 50,000 nodes. scripts/bench judges each growth, time(50k) / time(5k), against its bare
// reference's.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CacheEviction.h"
#include "InTurns.h"
#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/render/Texture.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"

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
    auto tex = Texture::createWithPixels(8, 8, std::vector<uint8_t>(size_t(8 * 8 * 4), 255));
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

// A generated room of n nodes with four views, its nodes and timeline; false (the
// benchmark skipped) when it does not load.
struct GeneratedRoom {
    Ref<Node> root;
    Ref<ActionTimeline> timeline;
};
bool loadGeneratedRoom(benchmark::State& state, int n, GeneratedRoom& room) {
    setUpAssets();
    std::string xml = roomXml(n, 4, false);
    room.root = SceneLoader::createNodeFromString(xml, "bench.csb");
    room.timeline = SceneLoader::createTimelineFromString(xml, "bench.csb");
    if (!room.root || !room.timeline) {
        state.SkipWithError("the generated room does not load");
        return false;
    }
    return true;
}

// The growth benchmarks below time a 5k and a 50k room in turns (see InTurns.h).
constexpr int kRoomSizes[2] = {5000, 50000};

// The two rooms' nodes, built once in the process: every growth benchmark below and its
// reference work on the very same nodes, wherever the heap put them. Each benchmark
// gets a timeline of its own.
bool loadSharedRooms(benchmark::State& state, GeneratedRoom (&rooms)[2]) {
    static GeneratedRoom shared[2];
    for (int i = 0; i < 2; ++i) {
        if (!shared[i].root && !loadGeneratedRoom(state, kRoomSizes[i], shared[i])) return false;
        rooms[i].root = shared[i].root;
        rooms[i].timeline =
            SceneLoader::createTimelineFromString(roomXml(kRoomSizes[i], 4, false), "bench.csb");
        if (!rooms[i].timeline) {
            state.SkipWithError("the generated room does not load");
            return false;
        }
    }
    return true;
}

// Work at both sizes timed in turns: repeated in batches of about a millisecond on rooms
// still in the caches, or once each, the room first pushed out of every cache
// (`fromMemory`). Repeated, a 5k room's nodes and bookkeeping are all in the core's own
// cache and a 50k room's are in the cache it shares with its neighbours, and the ratio
// measures that step (and the neighbours) as much as the code; from memory at both
// sizes, it is the code's growth.
template <class Step>
void roomsInTurns(benchmark::State& state, bool fromMemory, Step&& step) {
    if (!fromMemory) {
        bench::batchesInTurns(state, kRoomSizes, step);
        return;
    }
    bench::timeSizesInTurns(state, kRoomSizes, [&](int which) {
        evictCaches();
        return bench::secondsPerStep([&] { step(which); }, 1);
    });
}

// One view switch (goto frame and pause) on a room of N nodes with ~2N/5 tracks, the
// tracks' nodes already bound: what a player's later switches in a room cost.
void viewSwitch(benchmark::State& state, bool fromMemory) {
    GeneratedRoom rooms[2];
    if (!loadSharedRooms(state, rooms)) return;
    for (int i = 0; i < 2; ++i) {
        rooms[i].root->runAction(rooms[i].timeline);
        rooms[i].timeline->gotoFrameAndPause(0);  // binds the tracks' nodes once
    }
    int frame[2] = {0, 0};
    roomsInTurns(state, fromMemory, [&](int which) {
        frame[which] = (frame[which] + 1) % 4;
        rooms[which].timeline->gotoFrameAndPause(frame[which]);
    });
    for (GeneratedRoom& room : rooms) room.root->stopAllActions();
}
void BM_ViewSwitch(benchmark::State& state) { viewSwitch(state, false); }
void BM_ViewSwitchFromMemory(benchmark::State& state) { viewSwitch(state, true); }
BENCHMARK(BM_ViewSwitch)->UseManualTime()->Iterations(250)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewSwitchFromMemory)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

// One view switch after an edit somewhere in the tree (a node renamed here; added or
// removed nodes count the same).
void BM_ViewSwitchAfterTreeEdit(benchmark::State& state) {
    GeneratedRoom room;
    if (!loadGeneratedRoom(state, int(state.range(0)), room)) return;
    room.root->runAction(room.timeline);
    room.timeline->gotoFrameAndPause(0);
    Ref<Node> label = Node::create();  // a node no track names
    room.root->addChild(label);
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % 4;
        label->setName(frame % 2 ? "label" : "caption");
        room.timeline->gotoFrameAndPause(frame);
    }
    room.root->stopAllActions();
}
BENCHMARK(BM_ViewSwitchAfterTreeEdit)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The first view switch after a room is loaded: every track's node path is looked up.
void firstViewSwitch(benchmark::State& state, bool fromMemory) {
    GeneratedRoom rooms[2];
    if (!loadSharedRooms(state, rooms)) return;
    for (int i = 0; i < 2; ++i) {
        rooms[i].timeline->prepare();  // parsed with the file, before the room is shown
    }
    int frame[2] = {0, 0};
    auto step = [&](int which) {
        GeneratedRoom& room = rooms[which];
        frame[which] = (frame[which] + 1) % 4;
        room.timeline->startWithTarget(room.root.get());
        room.timeline->gotoFrameAndPause(frame[which]);
        room.timeline->stop();  // drops the bindings: the next switch looks every path up again
    };
    roomsInTurns(state, fromMemory, step);
}
void BM_ViewSwitchFirst(benchmark::State& state) { firstViewSwitch(state, false); }
void BM_ViewSwitchFirstFromMemory(benchmark::State& state) { firstViewSwitch(state, true); }
BENCHMARK(BM_ViewSwitchFirst)->UseManualTime()->Iterations(250)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewSwitchFirstFromMemory)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

// The reference for both, in both forms: the same properties set on the same nodes by a
// bare walk over the tree, no timeline. Its growth is the machine's.
void bareWalk(benchmark::State& state, bool fromMemory) {
    GeneratedRoom rooms[2];
    if (!loadSharedRooms(state, rooms)) return;
    int frame[2] = {0, 0};
    roomsInTurns(state, fromMemory, [&](int which) {
        const int f = frame[which] = (frame[which] + 1) % 4;
        int g = 0;
        for (const Ref<Node>& holder : rooms[which].root->getChildren()) {
            holder->setVisible((g + f) % 2 != 0);
            if (!holder->getChildren().empty())
                holder->getChildren().front()->setPosition(float(f * 10), float(g));
            ++g;
        }
    });
}
void BM_ViewSwitchBareWalk(benchmark::State& state) { bareWalk(state, false); }
void BM_ViewSwitchBareWalkFromMemory(benchmark::State& state) { bareWalk(state, true); }
BENCHMARK(BM_ViewSwitchBareWalk)->UseManualTime()->Iterations(250)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewSwitchBareWalkFromMemory)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

// A hostile scene file: one root with up to 200,000 plain children, built from memory.
std::string flatSceneXml(int children) {
    std::string xml = "<scene version=\"1\"><node name=\"root\">";
    for (int i = 0; i < children; ++i) xml += "<node name=\"n" + std::to_string(i) + "\"/>";
    return xml + "</node></scene>";
}

constexpr int kFlatSizes[2] = {20000, 200000};

// scripts/bench judges its growth, time(200k) / time(20k), against its bare parse's.
void BM_LoadFlatScene(benchmark::State& state) {
    setUpAssets();
    const std::string xml[2] = {flatSceneXml(kFlatSizes[0]), flatSceneXml(kFlatSizes[1])};
    bench::timeSizesInTurns(state, kFlatSizes, [&](int which) {
        return bench::secondsPerStep(
            [&] {
                benchmark::DoNotOptimize(SceneLoader::createNodeFromString(xml[which], "flat.csb"));
            },
            1);
    });
}
BENCHMARK(BM_LoadFlatScene)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Its reference: the same text parsed by tinyxml2 as the loader parses it, and nothing
// else. Its growth is the parser's and the machine's.
void BM_LoadFlatSceneBareParse(benchmark::State& state) {
    const std::string xml[2] = {flatSceneXml(kFlatSizes[0]), flatSceneXml(kFlatSizes[1])};
    bench::timeSizesInTurns(state, kFlatSizes, [&](int which) {
        return bench::secondsPerStep(
            [&] {
                tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
                doc.Parse(xml[which].data(), xml[which].size());
                benchmark::DoNotOptimize(doc.RootElement());
            },
            1);
    });
}
BENCHMARK(BM_LoadFlatSceneBareParse)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
