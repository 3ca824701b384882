// The engine's per-frame cost without rasterizing, and touch dispatch.
#include <benchmark/benchmark.h>

#include <chrono>

#include "CacheEviction.h"
#include "InTurns.h"
#include "engine/actions/Action.h"
#include "engine/input/Touch.h"
#include "engine/render/Texture.h"
#include "engine/scene/Sprite.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"

using namespace engine;

namespace {

Ref<Scene> roomWithSprites(int count, bool withActions) {
    Director::getInstance()->reset();
    auto scene = Scene::create();
    auto tex = Texture::createWithPixels(8, 8, std::vector<uint8_t>(256, 200));
    auto layer = Node::create();
    scene->addChild(layer);
    for (int i = 0; i < count; ++i) {
        auto s = Sprite::createWithTexture(tex);
        const int column = i % 40, row = i / 40;
        s->setPosition(float(column) * 20, float(row) * 18);
        s->setLocalZOrder(i % 7);
        layer->addChild(s);
        if (withActions)
            s->runAction(RepeatForever::create(
                Sequence::create(MoveTo::create(0.5f, Vec2(float(i % 50), 10)),
                                 FadeTo::create(0.5f, 80), ScaleTo::create(0.25f, 1.2f))));
    }
    Director::getInstance()->runWithScene(scene);
    return scene;
}

// Update, actions, traversal and draw-call building for 1,000 nodes (goal: under 0.2 ms).
void BM_FrameWithoutRasterizing(benchmark::State& state) {
    auto scene = roomWithSprites(int(state.range(0)), true);
    Director::getInstance()->setRenderer(nullptr);
    for (auto _ : state) Director::getInstance()->step(1.0f / 60);
    state.counters["quads"] = double(Director::getInstance()->getLastQueue().quadCount());
    Director::getInstance()->reset();
}
BENCHMARK(BM_FrameWithoutRasterizing)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One touch (began + ended) through 1,000 scene-graph listeners, none claiming it.
void BM_TouchThroughListeners(benchmark::State& state) {
    auto scene = roomWithSprites(int(state.range(0)), false);
    auto* d = Director::getInstance()->getEventDispatcher();
    auto proto = EventListenerTouchOneByOne::create();
    proto->onTouchBegan = [](Touch* t, Event* e) {
        Node* n = e->getCurrentTarget();
        Vec2 p = n->convertToNodeSpace(t->getLocation());
        return p.x < -1e6f;  // never claims: every listener is asked
    };
    for (auto& layer : scene->getChildren())
        for (auto& child : layer->getChildren())
            d->addEventListenerWithSceneGraphPriority(proto->clone(), child);
    for (auto _ : state) {
        d->touchBegan(0, Vec2(400, 240));
        d->touchEnded(0, Vec2(400, 240));
    }
    Director::getInstance()->reset();
}
BENCHMARK(BM_TouchThroughListeners)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A room-like tree of n animated nodes with a timer each, under one holder.
Ref<Node> animatedTree(Texture* tex, int n) {
    auto holder = Node::create();
    for (int i = 0; i < n; ++i) {
        auto s = Sprite::createWithTexture(tex);
        s->setPosition(float(i % 40) * 20, float(i / 40 % 30) * 16);
        s->runAction(RepeatForever::create(
            Sequence::create(MoveBy::create(0.5f, Vec2(4, 0)), MoveBy::create(0.5f, Vec2(-4, 0)))));
        s->schedule([](float) {}, 1.0f, "tick");
        holder->addChild(s);
    }
    return holder;
}

// The three phases of a room's life with n nodes, each timed alone: building the
// tree, entering the stage, and leaving it (removed with clean-up), a 5k and a 50k room
// in turns (see InTurns.h). scripts/bench prints each phase's growth, time(50k)/time(5k),
// next to its bare reference's.
//
// Entered or removed right after it was built, a 5k room is still in the caches and a
// 50k one (about 60 MB with its actions and timers) is not: that ratio measures the
// 32 MB cache as much as the code. The "from memory" forms first push the room out of
// every cache, at both sizes.
enum class Phase { Build, Enter, Remove };

// A scene on stage with nothing drawn, and the texture the rooms' sprites share.
Ref<Texture> stageForRooms(Ref<Scene>& scene) {
    Director::getInstance()->reset();
    scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->setRenderer(nullptr);
    Director::getInstance()->step(1.0f / 60);
    return Texture::createWithPixels(8, 8, std::vector<uint8_t>(256, 200));
}

// A phase's bare reference: the same nodes walked, each one's position read and set,
// nothing built, entered or removed. What the machine charges for touching the room.
void walkBare(const Node& holder) {
    for (const Ref<Node>& child : holder.getChildren()) {
        const Vec2 p = child->getPosition();
        child->setPosition(p.x + 1, p.y);
    }
}

// One phase of a room of n nodes, timed: built, entered (after its build) or removed
// (after its build and entry); `fromMemory`, the room pushed out of every cache first
// (for a build, what the previous rooms left). `bare`, for an entry or a removal: the
// same nodes walked instead, where the phase would be timed. The frame that retires
// what was removed is not timed.
double roomPhase(Scene& scene, Texture* tex, int n, Phase phase, bool fromMemory, bool bare) {
    auto seconds = [&](auto&& step) {
        if (fromMemory) evictCaches();
        const auto start = std::chrono::steady_clock::now();
        step();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    Ref<Node> holder;
    double took = 0;
    if (phase == Phase::Build) {
        took = seconds([&] { holder = animatedTree(tex, n); });
    } else {
        holder = animatedTree(tex, n);
        if (phase == Phase::Remove) scene.addChild(holder);
        took = seconds([&] {
            if (bare)
                walkBare(*holder);
            else if (phase == Phase::Remove)
                holder->removeFromParent();
            else
                scene.addChild(holder);
        });
    }
    if (holder->getParent()) {
        holder->removeFromParent();
    } else if (phase != Phase::Remove || bare) {
        // A tree never entered keeps its actions and timers, which keep its nodes:
        // dropped without a clean-up, every build would stay in memory and the next one
        // would be built in pages the process had never touched.
        holder->cleanup();
    }
    holder = nullptr;
    Director::getInstance()->step(1.0f / 60);
    return took;
}

void roomLifecycle(benchmark::State& state, Phase phase, bool fromMemory, bool bare = false) {
    Ref<Scene> scene;
    Ref<Texture> tex = stageForRooms(scene);
    const int sizes[2] = {5000, 50000};
    bench::timeSizesInTurns(state, sizes, [&](int which) {
        return roomPhase(*scene, tex.get(), sizes[which], phase, fromMemory, bare);
    });
    Director::getInstance()->reset();
}

void BM_RoomBuild(benchmark::State& state) { roomLifecycle(state, Phase::Build, false); }
void BM_RoomBuildFromMemory(benchmark::State& state) { roomLifecycle(state, Phase::Build, true); }
void BM_RoomEnter(benchmark::State& state) { roomLifecycle(state, Phase::Enter, false); }
void BM_RoomEnterFromMemory(benchmark::State& state) { roomLifecycle(state, Phase::Enter, true); }
void BM_RoomRemove(benchmark::State& state) { roomLifecycle(state, Phase::Remove, false); }
void BM_RoomRemoveFromMemory(benchmark::State& state) { roomLifecycle(state, Phase::Remove, true); }
// The references. A build's is the entry's: the nodes it built, walked right after it.
void BM_RoomEnterBareWalk(benchmark::State& state) {
    roomLifecycle(state, Phase::Enter, false, true);
}
void BM_RoomEnterBareWalkFromMemory(benchmark::State& state) {
    roomLifecycle(state, Phase::Enter, true, true);
}
void BM_RoomRemoveBareWalk(benchmark::State& state) {
    roomLifecycle(state, Phase::Remove, false, true);
}
void BM_RoomRemoveBareWalkFromMemory(benchmark::State& state) {
    roomLifecycle(state, Phase::Remove, true, true);
}
// Each iteration builds a 5k and a 50k room (and the from-memory forms evict twice): a
// fixed count keeps the run short.
BENCHMARK(BM_RoomBuild)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomBuildFromMemory)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomEnter)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomRemove)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomEnterFromMemory)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomRemoveFromMemory)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomEnterBareWalk)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomRemoveBareWalk)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomEnterBareWalkFromMemory)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomRemoveBareWalkFromMemory)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

}  // namespace
