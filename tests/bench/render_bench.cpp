// The software renderer. A synthetic room-sized scene (a full-screen background and
// 40 half-transparent sprites), and room 3 as a player sees it at a phone's output
// sizes, each frame beside its physical floor at that size measured in the same run:
// one frame's pixels copied, then every visible sprite's pixels blended (or filled)
// once at their drawn size, from images already scaled. scripts/bench prints the
// ratio. Reported, not asserted.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchStage.h"
#include "core/AudioHandler.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/render/SdlRenderer.h"
#include "engine/render/SoftRaster.h"
#include "engine/scene/Sprite.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"
#include "level/GameScene.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

// Builds a w by h RGBA image: red rises from left to right, green from top to bottom, blue is
// fixed and alpha is the same throughout. The ramps stop just short of 255: with w = 96 the last
// column gets 95 * 255 / 96 = 252.
Ref<Texture> gradient(int w, int h, uint8_t alpha) {
    // The cast comes first so that the whole product is computed as size_t and not as int.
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
    // The design size equals the off-screen output, so this scene is drawn at a scale of 1.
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
        // Ten columns by four rows: i = 23 gives column 3, row 2 and the position (300, 280).
        // Columns are 80 apart and the props 96 wide, so neighbours in a row overlap by 16 and
        // blend over one another.
        const int column = i % 10, row = i / 10;
        s->setPosition(Vec2(60.0f + float(column) * 80, 60.0f + float(row) * 110));
        // Turns i = 0, 4, ... 36, which is 10 of the 40 props.
        if (rotated && i % 4 == 0) s->setRotation(30);
        scene->addChild(s);
    }
    d->runWithScene(scene);

    RenderQueue queue;
    for (auto _ : state) {
        // Building the queue is inside the timed loop, so the result covers the walk over the
        // scene as well as the drawing. No frame is rendered beforehand, so the first iteration
        // also carries the first draw's work.
        d->buildQueue(queue);
        renderer->render(queue, d->getDesignResolutionSize(), Color4B{0, 0, 0, 255});
    }
    // Read after the loop, this is the size of the last queue built; the scene does not change
    // between iterations.
    state.counters["quads"] = double(queue.quadCount());
    d->reset();
}

void BM_SoftwareRoomFrame(benchmark::State& state) { roomFrame(state, false); }
void BM_SoftwareRoomFrameSomeRotated(benchmark::State& state) { roomFrame(state, true); }

using Stage = BenchStage;

// Advances the game by n fixed steps of 1/60 s, whatever the real time taken: 90 frames are 1.5 s
// of game time.
void frames(int n) {
    for (int i = 0; i < n; ++i) Director::getInstance()->step(1.0f / 60);
}

// The last node of that name in draw order, as a player's tap finds it.
Node* findFrontMost(Node* n, const std::string& name) {
    // The node itself is the first candidate, so a match among its descendants replaces it, and a
    // later child's match replaces an earlier one's. The result is null when nothing in the
    // subtree has the name.
    Node* best = n->getName() == name ? n : nullptr;
    for (const auto& c : n->getChildren())
        if (Node* found = findFrontMost(c.get(), name)) best = found;
    return best;
}

// Presses and lifts finger 0 at a world position, with one frame stepped after each, so a tap
// costs two frames and the scene can react to the press before the release.
void tap(Vec2 p) {
    EventDispatcher* d = Director::getInstance()->getEventDispatcher();
    d->touchBegan(0, p);
    frames(1);
    d->touchEnded(0, p);
    frames(1);
}

// Room 3 at its entry (the fade over, the opening dialogue up), or mid-walkthrough:
// the dialogue read through and the noughts-and-crosses slate opened over the room.
enum class Moment { Entry, Slate };

// Returns false when the slate moment is not reached, and the callers then skip the benchmark. The
// entry moment is reached by stepping time alone and has no such check.
bool openRoom3(Stage& stage, Moment moment) {
    stage.open(3);
    frames(90);
    if (moment == Moment::Entry) return true;
    // A fixed number of taps at the middle of the screen's edge, 20 frames in all, reads the
    // dialogue through before the table is looked for.
    for (int i = 0; i < 10; ++i) tap(Vec2(427, 8));
    Node* table = findFrontMost(Director::getInstance()->getRunningScene(), "youxizhuo");
    if (!table) return false;
    const Size s = table->getContentSize();
    // tap takes world positions, so the centre of the table's own box is converted first.
    tap(table->convertToWorldSpace(Vec2(s.width / 2, s.height / 2)));
    // Gives the slate 0.3 s to open before its node is looked for.
    frames(18);
    return findFrontMost(Director::getInstance()->getRunningScene(), "qxqipan") != nullptr;
}

// Times the real renderer on a room that stands still: the loop never steps the Director, so the
// same frame is built and drawn again in each iteration.
void softwareFrame(benchmark::State& state, Moment moment, int w, int h) {
    Stage stage;
    if (!openRoom3(stage, moment)) {
        state.SkipWithError("room 3 did not reach the frame");
        return;
    }
    auto renderer = SdlRenderer::createOffscreen(w, h);
    if (!renderer) {
        state.SkipWithError("no off-screen renderer");
        return;
    }
    Director* d = Director::getInstance();
    RenderQueue queue;
    d->buildQueue(queue);
    renderer->render(queue, d->getDesignResolutionSize(), Color4B{0, 0, 0, 255});  // uploads
    for (auto _ : state) {
        d->buildQueue(queue);
        renderer->render(queue, d->getDesignResolutionSize(), Color4B{0, 0, 0, 255});
    }
    state.counters["quads"] = double(queue.quadCount());
}

// One piece of the floor: a visible quad's pixels at its drawn size, already scaled.
struct Piece {
    soft::PixelRect box;           // in output pixels, inside the output
    std::vector<uint32_t> texels;  // box.w x box.h, none for a solid quad
    // The tint blended with the texels or, for a solid quad, the fill itself.
    Color4B colour;
};

// The visible quads of the frame after the first (the background, copied whole):
// each as an upright box of its drawn size, its image sampled at that size.
std::vector<Piece> floorPieces(const RenderQueue& q, const Size& design, int w, int h) {
    std::vector<Piece> pieces;
    // Design units to output pixels, one factor per axis: an 854 x 480 design on a 1280 x 720
    // output gives about 1.499 and exactly 1.5.
    const float sx = float(w) / design.width, sy = float(h) / design.height;
    const auto& v = q.vertices();
    const auto& ix = q.indices();
    // Declared outside the command loop so that one quad is left out of the whole frame, not one
    // per command.
    bool first = true;
    for (const auto& c : q.commands()) {
        if (c.kind != DrawCommand::Kind::Triangles) continue;
        // Six indices make one quad. The bound is checked on i + 6, so an incomplete group at the
        // end of a command is never read.
        for (uint32_t i = c.firstIndex; i + 6 <= c.firstIndex + c.indexCount; i += 6) {
            if (first) {
                first = false;
                continue;
            }
            // Corner k of the quad in output pixels. Design y grows upwards and output y
            // downwards, hence the flip: with a height of 480 scaled by 1.5, y = 0 lands on 720
            // and y = 480 on 0.
            auto at = [&](int k) {
                const Vertex& p = v[size_t(ix[i + k])];
                return Vec2(p.x * sx, (design.height - p.y) * sy);
            };
            // This relies on the index order of a quad: 0 to 1 is the side measured as width, 0 to
            // 5 the side measured as height, and 2 is the corner opposite 0.
            const Vec2 a = at(0), b = at(1), top = at(5);
            // Side lengths do not change with rotation, so a turned sprite counts with its own
            // size: a 96 x 96 prop at 30 degrees stays 96 x 96, not the 131 x 131 of its bounding
            // box.
            const float qw = std::hypot(b.x - a.x, b.y - a.y);
            const float qh = std::hypot(top.x - a.x, top.y - a.y);
            const Vec2 centre = (a + at(2)) * 0.5f;
            // Rounded to whole pixels, then clamped to the output: a centre of 10 and a width of
            // 40 span -10 to 30 and become 0 to 30. softwareFloor writes rows without bounds
            // checks and depends on this.
            const int x0 = std::max(0, int(std::lround(centre.x - qw / 2)));
            const int y0 = std::max(0, int(std::lround(centre.y - qh / 2)));
            const int x1 = std::min(w, int(std::lround(centre.x + qw / 2)));
            const int y1 = std::min(h, int(std::lround(centre.y + qh / 2)));
            // Quads wholly outside the output, or rounded down to nothing, cost no pixels and give
            // no piece.
            if (x0 >= x1 || y0 >= y1) continue;
            Piece piece;
            piece.box = soft::PixelRect{x0, y0, x1 - x0, y1 - y0};
            // The first corner's colour stands for the whole quad.
            piece.colour = v[size_t(ix[i])].color;
            if (c.texture) {
                // Declared here so that it lives as long as rgba, which may refer to it.
                std::vector<uint8_t> scratch;
                const auto& rgba = c.texture->getStraightPixels(scratch);
                const int tw = c.texture->getPixelsWide(), th = c.texture->getPixelsHigh();
                piece.texels.resize(size_t(piece.box.w) * size_t(piece.box.h));
                for (int y = 0; y < piece.box.h; ++y)
                    for (int x = 0; x < piece.box.w; ++x) {
                        // Nearest-texel sampling: a 96-wide image drawn 144 wide takes column 72 *
                        // 96 / 144 = 48 for x = 72.
                        const int tx = std::min(tw - 1, x * tw / piece.box.w);
                        const int ty = std::min(th - 1, y * th / piece.box.h);
                        const uint8_t* p = &rgba[(size_t(ty) * size_t(tw) + size_t(tx)) * 4];
                        piece.texels[size_t(y) * size_t(piece.box.w) + size_t(x)] =
                            soft::packPixel(Color4B{p[0], p[1], p[2], p[3]});
                    }
            }
            pieces.push_back(std::move(piece));
        }
    }
    return pieces;
}

// Times the least work that yields such a frame. Scaling, packing and reading back happen before
// the loop, so the loop itself is one copy plus one span call per row of each piece.
void softwareFloor(benchmark::State& state, Moment moment, int w, int h) {
    Stage stage;
    if (!openRoom3(stage, moment)) {
        state.SkipWithError("room 3 did not reach the frame");
        return;
    }
    auto renderer = SdlRenderer::createOffscreen(w, h);
    Director* d = Director::getInstance();
    RenderQueue queue;
    d->buildQueue(queue);
    renderer->render(queue, d->getDesignResolutionSize(), Color4B{0, 0, 0, 255});
    // Must follow the render above, whose finished picture it fetches. The queue of that same
    // frame then supplies the pieces.
    auto shown = renderer->readPixels();
    if (!shown) {
        state.SkipWithError("no frame to copy");
        return;
    }
    const std::vector<Piece> pieces = floorPieces(queue, d->getDesignResolutionSize(), w, h);
    std::vector<uint32_t> frame(size_t(w) * size_t(h)), out(frame.size());
    // Packs the bytes into the 32-bit pixels that the span functions work on, so the timed copy
    // needs no conversion.
    for (size_t i = 0; i < frame.size(); ++i) {
        const uint8_t* p = &shown->rgba[i * 4];
        frame[i] = soft::packPixel(Color4B{p[0], p[1], p[2], p[3]});
    }
    // Overlapping pieces count in full, since their pixels are blended again: two 100 x 100 pieces
    // on one spot make 20 kpx. The background copy is not included.
    double blended = 0;
    for (const Piece& p : pieces) blended += double(p.box.w) * p.box.h;
    for (auto _ : state) {
        // Also restores the starting pixels, so blends do not build up from one iteration to the
        // next.
        std::memcpy(out.data(), frame.data(), frame.size() * 4);
        for (const Piece& p : pieces)
            for (int y = 0; y < p.box.h; ++y) {
                uint32_t* to = out.data() + size_t(p.box.y + y) * size_t(w) + size_t(p.box.x);
                if (p.texels.empty())
                    soft::fillSpan(to, p.box.w, p.colour);
                else
                    soft::blendSpan(p.texels.data() + size_t(y) * size_t(p.box.w), to, p.box.w,
                                    p.colour);
            }
        // Nothing reads the output, so without these two barriers the compiler could drop the
        // writes being timed.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["blended_kpx"] = blended / 1000;
    // The added one is the background, which floorPieces leaves out.
    state.counters["quads"] = double(pieces.size() + 1);
}

// One full-screen translucent fill (a dialogue's dimming), ours against SDL's.
void softwareFill(benchmark::State& state, int w, int h) {
    std::vector<uint32_t> px(size_t(w) * size_t(h), 0xff336699u);
    soft::Rasterizer raster;
    // The row stride is in bytes, 5120 for a width of 1280. The rasterizer draws straight into px,
    // which must therefore keep its storage throughout the loop.
    raster.setTarget(soft::PixelBuffer{px.data(), size_t(w) * 4, w, h});
    for (auto _ : state) {
        raster.fill(soft::PixelRect{0, 0, w, h}, Color4B{0, 0, 0, 128});
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
}

void sdlFill(benchmark::State& state, int w, int h) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    // SDL's draw blend mode is none by default; without this call the fill would overwrite pixels
    // and not be comparable with the blended one.
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(sdl, 0, 0, 0, 128);
    for (auto _ : state) {
        SDL_RenderFillRect(sdl, nullptr);
        // SDL may queue draw calls, so the flush makes the fill happen within the iteration that
        // is timed.
        SDL_RenderFlush(sdl);
    }
    // The renderer draws into the surface, so it goes first.
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
}

// The initialiser runs before main, so the benchmarks are registered by the time the library looks
// for them: 18 in all, from three sizes with a frame and a floor for two moments plus two fills.
const bool kRegistered = [] {
    const int sizes[][2] = {{854, 480}, {1280, 720}, {1920, 1080}};
    for (const auto& s : sizes) {
        const int w = s[0], h = s[1];
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        for (const auto& named :
             {std::pair{Moment::Entry, "room3-entry"}, std::pair{Moment::Slate, "room3-slate"}}) {
            const Moment moment = named.first;
            // Frame and floor share this suffix, such as room3-entry/1280x720, so that their
            // results can be paired by name.
            const std::string at = std::string(named.second) + "/" + size;
            // Captured by value, because the benchmark runs long after these loop variables are
            // gone.
            benchmark::RegisterBenchmark(("BM_SoftFrame/" + at).c_str(), [=](benchmark::State& st) {
                softwareFrame(st, moment, w, h);
            })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_SoftFloor/" + at).c_str(), [=](benchmark::State& st) {
                softwareFloor(st, moment, w, h);
            })->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("BM_SoftFill/" + size).c_str(), [=](benchmark::State& st) {
            softwareFill(st, w, h);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_SdlFill/" + size).c_str(), [=](benchmark::State& st) {
            sdlFill(st, w, h);
        })->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

BENCHMARK(BM_SoftwareRoomFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftwareRoomFrameSomeRotated)->Unit(benchmark::kMillisecond);
