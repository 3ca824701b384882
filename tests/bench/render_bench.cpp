// A headless, software-rendered frame of a room-sized scene: a full-screen
// background and 40 half-transparent sprites, the way a walkthrough draws
// every frame. Reported, not asserted.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/render/SdlRenderer.h"
#include "engine/scene/Sprite.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"

using namespace engine;

namespace {

Ref<Texture> gradient(int w, int h, uint8_t alpha) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = 128;
            p[3] = alpha;
        }
    return Texture::createWithPixels(w, h, std::move(px));
}

// rotated: every fourth sprite turned, as press feedback and props do.
void roomFrame(benchmark::State& state, bool rotated) {
    Director* d = Director::getInstance();
    d->reset();
    d->setDesignResolutionSize(854, 480, ResolutionPolicy::ExactFit);
    auto renderer = SdlRenderer::createOffscreen(854, 480);
    if (!renderer) {
        state.SkipWithError("no off-screen renderer");
        return;
    }
    auto background = gradient(854, 480, 255);
    auto prop = gradient(96, 96, 200);
    auto scene = Scene::create();
    auto bg = Sprite::createWithTexture(background);
    bg->setAnchorPoint(Vec2(0, 0));
    scene->addChild(bg);
    for (int i = 0; i < 40; ++i) {
        auto s = Sprite::createWithTexture(prop);
        const int column = i % 10, row = i / 10;
        s->setPosition(Vec2(60.0f + float(column) * 80, 60.0f + float(row) * 110));
        if (rotated && i % 4 == 0) s->setRotation(30);
        scene->addChild(s);
    }
    d->runWithScene(scene);

    RenderQueue queue;
    for (auto _ : state) {
        d->buildQueue(queue);
        renderer->render(queue, d->getDesignResolutionSize(), Color4B{0, 0, 0, 255});
    }
    state.counters["quads"] = double(queue.quadCount());
    d->reset();
}

void BM_SoftwareRoomFrame(benchmark::State& state) { roomFrame(state, false); }
void BM_SoftwareRoomFrameSomeRotated(benchmark::State& state) { roomFrame(state, true); }

}  // namespace

BENCHMARK(BM_SoftwareRoomFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftwareRoomFrameSomeRotated)->Unit(benchmark::kMillisecond);
