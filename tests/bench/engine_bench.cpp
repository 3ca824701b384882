// The engine's per-frame cost without rasterizing, and touch dispatch.
#include <benchmark/benchmark.h>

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
        Vec2 p = n->convertTouchToNodeSpace(t);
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

}  // namespace
