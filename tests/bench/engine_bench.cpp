// The engine's per-frame cost without rasterizing, and touch dispatch.
#include <benchmark/benchmark.h>

#include "CacheEviction.h"
#include "engine/actions/Action.h"
#include "engine/input/Touch.h"
#include "engine/render/Texture.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"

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
        s->setPosition(float(i % 40) * 20, float(i / 40) * 18);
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
// tree, entering the stage, and leaving it (removed with clean-up). Linear growth
// means time(50k)/time(5k) near 10; scripts/bench prints the ratio.
//
// Entered or removed right after it was built, a 5k room is still in the caches and a
// 50k one (about 60 MB with its actions and timers) is not: that ratio measures the
// 32 MB cache as much as the code. The "from memory" forms first push the room out of
// every cache, at both sizes, so their ratio is the code's growth alone.
enum class Phase { Build, Enter, Remove };

void roomLifecycle(benchmark::State& state, Phase phase, bool fromMemory = false) {
    const int n = int(state.range(0));
    Director::getInstance()->reset();
    auto scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->setRenderer(nullptr);
    Director::getInstance()->step(1.0f / 60);
    auto tex = Texture::createWithPixels(8, 8, std::vector<uint8_t>(256, 200));
    for (auto _ : state) {
        if (phase != Phase::Build) state.PauseTiming();
        Ref<Node> holder = animatedTree(tex.get(), n);
        if (phase == Phase::Remove) {
            scene->addChild(holder);
            if (fromMemory) evictCaches();
            state.ResumeTiming();
            holder->removeFromParent();
            state.PauseTiming();
        } else if (phase == Phase::Enter) {
            if (fromMemory) evictCaches();
            state.ResumeTiming();
            scene->addChild(holder);
            state.PauseTiming();
            holder->removeFromParent();
        }
        // The frame that retires what was removed is not part of any phase.
        if (phase == Phase::Build) state.PauseTiming();
        holder = nullptr;
        Director::getInstance()->step(1.0f / 60);
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
    Director::getInstance()->reset();
}

void BM_RoomBuild(benchmark::State& state) { roomLifecycle(state, Phase::Build); }
void BM_RoomEnter(benchmark::State& state) { roomLifecycle(state, Phase::Enter); }
void BM_RoomRemove(benchmark::State& state) { roomLifecycle(state, Phase::Remove); }
void BM_RoomEnterFromMemory(benchmark::State& state) { roomLifecycle(state, Phase::Enter, true); }
void BM_RoomRemoveFromMemory(benchmark::State& state) { roomLifecycle(state, Phase::Remove, true); }
BENCHMARK(BM_RoomBuild)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
// Each iteration pays a build untimed (and the forms below an eviction): a fixed count
// keeps the run short.
BENCHMARK(BM_RoomEnter)->Arg(5000)->Arg(50000)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomRemove)->Arg(5000)->Arg(50000)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomEnterFromMemory)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomRemoveFromMemory)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

}  // namespace
