// The level scene: one tap on a typical rule, loading a shipped or a fixture room, the
// view switch in shipped rooms, and on generated rooms of 5,000 and 50,000 rule
// elements and nodes (scripts/bench judges its growth, time(50k) / time(5k), against
// the same rule elements walked bare with tinyxml2).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchStage.h"
#include "InTurns.h"
#include "core/AudioHandler.h"
#include "dialogue/Gameduihua.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/render/SdlRenderer.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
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

// A room of n nodes, each with a rule carrying what a view switch reads (visibility,
// view, position, layer state), and a timeline keying every tenth node over two views.
// Written tight (short names, no object list: taps are not measured here) so that
// 50,000 rules stay inside a level script's size limit.
void writeRoom(const fs::path& root, int level, int n) {
    std::string scene =
        "<scene version=\"1\">\n<node name=\"root\" width=\"854\" height=\"480\">\n";
    std::string rules, tracks;
    for (int i = 0; i < n; ++i) {
        std::string name = "o" + std::to_string(i);
        scene += "<node name=\"" + name + "\" x=\"" + std::to_string(i % 800) + "\" y=\"" +
                 std::to_string(i % 400) + "\" width=\"40\" height=\"40\"/>\n";
        rules += "<" + name + " setvisible=\"" + std::to_string(i % 2) + "\" daoqianz=\"" +
                 std::to_string(i % 2) + "\" setpos=\"1\" x=\"" + std::to_string(i % 700) +
                 ".5\" y=\"120\" znumm=\"3\"" + (i % 3 == 0 ? " buqcmn=\"1\"" : "") + "/>";
        if (i % 10 == 0)
            tracks += "<track node=\"" + name +
                      "\" property=\"visible\"><key frame=\"0\" value=\"true\"/>"
                      "<key frame=\"1\" value=\"false\"/></track>\n";
    }
    scene +=
        "<node name=\"xiangyou_7\" z=\"3\"/><node name=\"tex_gug\" width=\"854\" height=\"480\"/>"
        "<node name=\"tancly\" z=\"2\"/>\n</node>\n<timeline fps=\"60\" duration=\"2\">\n" +
        tracks + "</timeline>\n</scene>\n";
    const std::string number = std::to_string(level);
    write(root / "guanka" / ("MainScene" + number + ".csb"), scene);
    write(root / "guanka" / ("guankapz" + number + ".xml"),
          "<guanka><wupin/><guize>\n" + rules + "\n</guize></guanka>\n");
    write(root / "CN" / "tishi.xml", "<tishi><xiaoxi a=\"\"><t/></xiaoxi><wupin/></tishi>\n");
}

using Stage = BenchStage;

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

// Loading a fixture room into a running level scene, in place of the one there, its
// images cached from the first load (BM_RoomLoadFirstEntry measures decoding).
// Between loads a frame passes (the engine retires what was removed) and the
// opening dialogue is put away, as in play.
// Between loads a frame passes and the opening dialogue is put away, as in play.
void passFrameAndPutDialoguesAway(GameScene* game) {
    Director::getInstance()->step(1.0f / 60);
    std::vector<Ref<Node>> dialogues;
    for (const auto& c : game->getChildren())
        if (dynamic_cast<Gameduihua*>(c.get())) dialogues.push_back(c);
    for (auto& d : dialogues) d->removeFromParent();
}

void BM_initMyianFixtureRoom(benchmark::State& state) {
    Stage stage(kRooms / "gates");
    GameScene* game = stage.open(1);
    for (auto _ : state) {
        state.PauseTiming();
        passFrameAndPutDialoguesAway(game);
        state.ResumeTiming();
        game->initMyian(false);
    }
}
BENCHMARK(BM_initMyianFixtureRoom)->Unit(benchmark::kMicrosecond);

// Room 1 and 2 as a player first sees them (the fade over, the opening dialogue up),
// one headless frame each: the engine's draw against a bare SDL2 program copying the
// same visible sprites (same images, same output) with nothing else. scripts/bench
// prints the ratio.
GameScene* openShippedRoom(Stage& stage, int level) {
    GameScene* game = stage.open(level);
    for (int i = 0; i < 90; ++i) Director::getInstance()->step(1.0f / 60);
    return game;
}

void BM_RoomFrame(benchmark::State& state) {
    Stage stage(TENROOMS_RES_DIR);
    auto renderer = SdlRenderer::createOffscreen(854, 480);
    Director* d = Director::getInstance();
    openShippedRoom(stage, int(state.range(0)));
    RenderQueue queue;
    d->buildQueue(queue);
    renderer->render(queue, d->getDesignResolutionSize(), Color4B{0, 0, 0, 255});  // uploads
    for (auto _ : state) {
        d->buildQueue(queue);
        renderer->render(queue, d->getDesignResolutionSize(), Color4B{0, 0, 0, 255});
    }
    size_t draws = 0;
    for (const auto& c : queue.commands()) draws += c.kind == DrawCommand::Kind::Triangles;
    state.counters["draw_calls"] = double(draws);
    state.counters["quads"] = double(queue.quadCount());
}
BENCHMARK(BM_RoomFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The reference: every visible quad of the room's frame as one SDL_RenderCopy of an
// image uploaded once in the output's format, blended only where it is translucent.
void BM_RoomFrameBareSdl(benchmark::State& state) {
    Stage stage(TENROOMS_RES_DIR);
    Director* d = Director::getInstance();
    openShippedRoom(stage, int(state.range(0)));
    RenderQueue queue;
    d->buildQueue(queue);
    const Size design = d->getDesignResolutionSize();
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, 854, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    struct Copy {
        SDL_Texture* tex;
        SDL_Rect src, dst;
        Uint8 alpha;
        double angle;  // a turned sprite is drawn turned, as SDL2 does it
    };
    std::map<Texture*, SDL_Texture*> uploaded;
    std::vector<Copy> copies;
    const auto& v = queue.vertices();
    const auto& ix = queue.indices();
    const float sx = 854 / design.width, sy = 480 / design.height;
    for (const auto& c : queue.commands()) {
        if (c.kind != DrawCommand::Kind::Triangles || !c.texture) continue;
        Texture* t = c.texture;
        auto& tex = uploaded[t];
        if (!tex) {
            std::vector<uint8_t> px = t->getPixels();
            if (t->hasPremultipliedAlpha()) unpremultiplyAlpha(px);
            bool opaque = true;
            for (size_t i = 3; i < px.size(); i += 4) opaque = opaque && px[i] == 255;
            const int w = t->getPixelsWide(), h = t->getPixelsHigh();
            std::vector<uint8_t> out(px.size());
            SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, px.data(), w * 4,
                              SDL_PIXELFORMAT_ARGB8888, out.data(), w * 4);
            tex = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
            SDL_UpdateTexture(tex, nullptr, out.data(), w * 4);
            SDL_SetTextureBlendMode(tex, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        }
        for (uint32_t i = c.firstIndex; i + 6 <= c.firstIndex + c.indexCount; i += 6) {
            float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f, u0 = 1, v0 = 1, u1 = 0, v1 = 0;
            for (int k = 0; k < 6; ++k) {
                const Vertex& p = v[size_t(ix[i + k])];
                x0 = std::min(x0, p.x * sx), x1 = std::max(x1, p.x * sx);
                y0 = std::min(y0, (design.height - p.y) * sy);
                y1 = std::max(y1, (design.height - p.y) * sy);
                u0 = std::min(u0, p.u), u1 = std::max(u1, p.u);
                v0 = std::min(v0, p.v), v1 = std::max(v1, p.v);
            }
            const int w = t->getPixelsWide(), h = t->getPixelsHigh();
            Copy cp{tex,
                    {int(std::lround(u0 * w)), int(std::lround(v0 * h)),
                     int(std::lround((u1 - u0) * w)), int(std::lround((v1 - v0) * h))},
                    {int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1 - x0)),
                     int(std::lround(y1 - y0))},
                    v[size_t(ix[i])].color.a,
                    0.0};
            // Corners in output pixels: bottom left, bottom right, top left.
            auto at = [&](int k) {
                const Vertex& p = v[size_t(ix[i + k])];
                return SDL_FPoint{p.x * sx, (design.height - p.y) * sy};
            };
            SDL_FPoint a = at(0), b = at(1), top = at(5);
            double turn = std::atan2(double(b.y - a.y), double(b.x - a.x)) * 180.0 / M_PI;
            if (std::abs(turn) > 0.01) {
                float qw = std::hypot(b.x - a.x, b.y - a.y),
                      qh = std::hypot(top.x - a.x, top.y - a.y);
                float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
                cp.dst = {int(std::lround(cx - qw / 2)), int(std::lround(cy - qh / 2)),
                          int(std::lround(qw)), int(std::lround(qh))};
                cp.angle = turn;
            }
            copies.push_back(cp);
        }
    }
    for (auto _ : state) {
        SDL_SetRenderDrawColor(sdl, 0, 0, 0, 255);
        SDL_RenderClear(sdl);
        for (const Copy& c : copies) {
            SDL_SetTextureAlphaMod(c.tex, c.alpha);
            if (c.angle != 0)
                SDL_RenderCopyEx(sdl, c.tex, &c.src, &c.dst, c.angle, nullptr, SDL_FLIP_NONE);
            else
                SDL_RenderCopy(sdl, c.tex, &c.src, &c.dst);
        }
        SDL_RenderFlush(sdl);
    }
    state.counters["copies"] = double(copies.size());
    state.counters["turned"] = double(
        std::count_if(copies.begin(), copies.end(), [](const Copy& c) { return c.angle != 0; }));
    for (auto& [t, tex] : uploaded) SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_RoomFrameBareSdl)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Room N's memory once entered and drawn for a second and a half (every texture it
// shows uploaded): growth of the resident set over the process before it, in MB.
// Run it alone (--benchmark_filter=BM_RoomMemory) so nothing before it is counted.
long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_RoomMemory(benchmark::State& state) {
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    TextureCache::getInstance()->removeAllTextures();
    const long before = residentKb();
    long after = before;
    for (auto _ : state) {
        Stage stage(TENROOMS_RES_DIR);
        auto renderer = SdlRenderer::createOffscreen(854, 480);
        Director::getInstance()->setRenderer(renderer.get());
        openShippedRoom(stage, int(state.range(0)));
        after = residentKb();
        const TextureCache::MemoryUse use = TextureCache::getInstance()->getMemoryUse();
        state.counters["texture_pixels_mb"] = double(use.pixelBytes) / (1 << 20);
        state.counters["texture_files_mb"] = double(use.encodedBytes) / (1 << 20);
        Director::getInstance()->setRenderer(nullptr);
    }
    state.counters["resident_mb"] = double(after - before) / 1024;
}
BENCHMARK(BM_RoomMemory)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Loading shipped room N into a running level scene with its images already
// decoded (first: false), or after the texture and frame caches were emptied, as on
// first entry, up to its first frame drawn (first: true). Between loads a frame passes and the
// opening dialogue is put away, as in play.
void roomLoad(benchmark::State& state, bool first) {
    Stage stage(TENROOMS_RES_DIR);
    GameScene* game = openShippedRoom(stage, int(state.range(0)));
    // First entry counts the first frame too: images are decoded when first drawn.
    auto renderer = SdlRenderer::createOffscreen(854, 480);
    RenderQueue queue;
    for (auto _ : state) {
        state.PauseTiming();
        passFrameAndPutDialoguesAway(game);
        if (first) {
            SpriteFrameCache::getInstance()->removeSpriteFrames();
            TextureCache::getInstance()->removeAllTextures();
        }
        state.ResumeTiming();
        game->initMyian(false);
        if (first) {
            Director::getInstance()->buildQueue(queue);
            renderer->render(queue, Director::getInstance()->getDesignResolutionSize(),
                             Color4B{0, 0, 0, 255});
        }
    }
}
void BM_RoomLoadCached(benchmark::State& state) { roomLoad(state, false); }
void BM_RoomLoadFirstEntry(benchmark::State& state) { roomLoad(state, true); }
BENCHMARK(BM_RoomLoadCached)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomLoadFirstEntry)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The reference for a cached load: reading and parsing, with tinyxml2 alone, the
// room's scene file, its level script and the hint script it loads.
void BM_RoomLoadBareParse(benchmark::State& state) {
    const int level = int(state.range(0));
    const fs::path res(TENROOMS_RES_DIR);
    const std::vector<fs::path> files = {
        res / "guanka" / ("MainScene" + std::to_string(level) + ".csb"),
        res / "guanka" / ("guankapz" + std::to_string(level) + ".xml"), res / "CN" / "tishi.xml"};
    for (auto _ : state) {
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
            doc.Parse(text.data(), text.size());
            benchmark::DoNotOptimize(doc.RootElement());
        }
    }
}
BENCHMARK(BM_RoomLoadBareParse)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A view switch in shipped room N as a player's taps make it, each to the room's next
// view (the frames of its scene file's timeline: four in room 1, three in room 2, two
// in the others), the rules' recorded state laid over it. No bound: the figure to
// compare between builds.
void BM_RoomViewSwitch(benchmark::State& state) {
    const int level = int(state.range(0));
    const int views = level == 1 ? 4 : level == 2 ? 3 : 2;
    Stage stage(TENROOMS_RES_DIR);
    GameScene* game = openShippedRoom(stage, level);
    int view = 0;
    for (auto _ : state) {
        view = (view + 1) % views;
        game->loadactiongotoFrameAndPause(view);
    }
}
BENCHMARK(BM_RoomViewSwitch)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMicrosecond);

// The view switch rows time a room of 5k rule elements and nodes (level 1) and one of
// 50k (level 2) in turns (see InTurns.h), both generated into one asset root.
constexpr int kRoomSizes[2] = {5000, 50000};

fs::path writeRooms() {
    char tmpl[] = "/tmp/tenrooms-bench-room-XXXXXX";
    fs::path root = mkdtemp(tmpl);
    for (int i = 0; i < 2; ++i) writeRoom(root, i + 1, kRoomSizes[i]);
    return root;
}

// Switching between the two views of a generated room, as a player does, again and
// again (`treeChanged` false), or each time after a node was renamed, as when a rule ran
// in between. Both rooms are built side by side and neither is on stage: a switch reads
// and sets only its own room. Repeated in batches of about a millisecond, as its
// reference is (a switch of a millisecond or more is a batch of its own).
void viewSwitch(benchmark::State& state, bool treeChanged) {
    fs::path root = writeRooms();
    {
        Stage stage(root);
        Ref<Scene> scenes[2];
        GameScene* games[2] = {};
        Node* renamed[2] = {};
        bool loaded = true;
        for (int i = 0; i < 2; ++i) {
            scenes[i] = GameScene::scene(i + 1);
            if (scenes[i])
                games[i] = dynamic_cast<GameScene*>(scenes[i]->getChildByName("gameScene"));
            renamed[i] = games[i] ? games[i]->sceneChild("o0") : nullptr;
            loaded = loaded && renamed[i] && games[i]->getRuleList();
        }
        if (!loaded) {
            state.SkipWithError("the generated rooms do not load");
        } else {
            int view[2] = {0, 0};
            bench::batchesInTurns(state, kRoomSizes, [&](int which) {
                if (treeChanged) renamed[which]->setName("o0");
                view[which] ^= 1;
                games[which]->loadactiongotoFrameAndPause(view[which]);
            });
        }
    }
    fs::remove_all(root);
}
void BM_loadactiongotoFrameAndPause(benchmark::State& state) { viewSwitch(state, false); }
void BM_loadactiongotoFrameAndPauseTreeChanged(benchmark::State& state) { viewSwitch(state, true); }
BENCHMARK(BM_loadactiongotoFrameAndPauseTreeChanged)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_loadactiongotoFrameAndPause)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

// The reference: the same rule elements walked bare with tinyxml2, each attribute's name
// and text read once, no nodes and no game logic. What the machine charges for a
// document that no longer fits the caches.
void BM_loadactiongotoFrameAndPauseBareWalk(benchmark::State& state) {
    fs::path root = writeRooms();
    tinyxml2::XMLDocument docs[2];
    tinyxml2::XMLElement* rules[2] = {};
    for (int i = 0; i < 2; ++i) {
        std::ifstream in(root / "guanka" / ("guankapz" + std::to_string(i + 1) + ".xml"),
                         std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        docs[i].Parse(text.data(), text.size());
        tinyxml2::XMLElement* first =
            docs[i].RootElement() ? docs[i].RootElement()->FirstChildElement() : nullptr;
        rules[i] = first ? first->NextSiblingElement() : nullptr;
    }
    fs::remove_all(root);
    if (!rules[0] || !rules[1]) {
        state.SkipWithError("the generated level scripts do not parse");
        return;
    }
    auto walk = [&](int which) {
        unsigned sum = 0;
        for (tinyxml2::XMLElement* e = rules[which]->FirstChildElement(); e;
             e = e->NextSiblingElement()) {
            sum += unsigned(e->Name()[0]);
            for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
                sum += unsigned(a->Name()[0]) + unsigned(a->Value()[0]);
        }
        benchmark::DoNotOptimize(sum);
    };
    bench::batchesInTurns(state, kRoomSizes, walk);
}
BENCHMARK(BM_loadactiongotoFrameAndPauseBareWalk)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
