// tenrooms: the desktop program. Plays in a window, renders headless, previews
// scene files, and drives walkthrough scripts (--play) frame by frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "DemoScene.h"
#include "Monkey.h"
#include "PlayScript.h"
#include "app/GameApplication.h"
#include "app/GameKeys.h"
#include "engine/assets/FileUtils.h"
#include "engine/assets/SceneLoader.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/platform/DesktopLoop.h"
#include "engine/render/SdlRenderer.h"
#include "engine/scene/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"
#include "level/GameScene.h"

using namespace engine;

namespace {

const char* kUsage =
    "usage: tenrooms [options]\n"
    "  --headless        render off-screen (automatic without a display)\n"
    "  --frames N        stop after N frames (1/60 s each when headless)\n"
    "  --shot FILE       write a PNG of the last frame\n"
    "  --data-dir DIR    writable directory (store, saved rooms)\n"
    "  --assets DIR      asset root (default: the checkout's res/)\n"
    "  --scene FILE      show a scene file (preview while authoring)\n"
    "  --level N         play room N (1 to 10) at once, with the first-run settings\n"
    "  --lang CODE       with --level: the language to play in (CN, EN, JP or TW)\n"
    "  --demo            show the engine demo instead of the title screen\n"
    "  --play SCRIPT     play a walkthrough script headless; exit 1 on the first failed line\n"
    "  --monkey N        play N random taps, drags and holds headless, checking as it goes\n"
    "  --seed S          with --monkey: the random sequence (default 1)\n"
    "  --help            this text\n";

struct Args {
    bool headless = false;
    bool demo = false;
    int frames = 0;
    int level = 0;
    int monkey = 0;
    unsigned long long seed = 1;
    std::string lang;
    std::string shot, dataDir, assets = TENROOMS_RES_DIR, scene, play;
};

bool parseArgs(int argc, char** argv, Args* a, std::string* err) {
    for (int i = 1; i < argc; ++i) {
        std::string o = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                *err = o + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (o == "--help" || o == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (o == "--headless") {
            a->headless = true;
        } else if (o == "--demo") {
            a->demo = true;
        } else if (o == "--frames") {
            if (!value(&v)) return false;
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (!*v.c_str() || *end || n <= 0 || n > 100000000) {
                *err = "--frames needs a positive number, not '" + v + "'";
                return false;
            }
            a->frames = int(n);
        } else if (o == "--shot") {
            if (!value(&a->shot)) return false;
        } else if (o == "--data-dir") {
            if (!value(&a->dataDir)) return false;
        } else if (o == "--assets") {
            if (!value(&a->assets)) return false;
        } else if (o == "--scene") {
            if (!value(&a->scene)) return false;
        } else if (o == "--lang") {
            if (!value(&a->lang)) return false;
            if (a->lang != "CN" && a->lang != "EN" && a->lang != "JP" && a->lang != "TW") {
                *err = "--lang needs CN, EN, JP or TW, not '" + a->lang + "'";
                return false;
            }
        } else if (o == "--level") {
            if (!value(&v)) return false;
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (!*v.c_str() || *end || n < 1 || n > gamekeys::kLevelCount) {
                *err = "--level needs a room number from 1 to 10, not '" + v + "'";
                return false;
            }
            a->level = int(n);
        } else if (o == "--monkey" || o == "--seed") {
            if (!value(&v)) return false;
            char* end = nullptr;
            unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            if (!*v.c_str() || *end || v[0] == '-' ||
                (o == "--monkey" && (n == 0 || n > 10000000))) {
                *err = o + " needs a positive number, not '" + v + "'";
                return false;
            }
            if (o == "--monkey")
                a->monkey = int(n);
            else
                a->seed = n;
        } else if (o == "--play") {
            if (!value(&a->play)) return false;
        } else {
            *err = "unknown option '" + o + "'";
            return false;
        }
    }
    return true;
}

bool haveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// A scene file shown as it is, on its first view.
Ref<Scene> previewScene(const std::string& file) {
    auto scene = Scene::create();
    Ref<Node> root = SceneLoader::createNode(file);
    if (!root) return scene;  // the loader logged why; an empty screen stays up
    scene->addChild(root);
    if (auto tl = SceneLoader::createTimeline(file)) {
        root->runAction(tl);
        tl->gotoFrameAndPause(0);
    }
    return scene;
}

int runScript(GameApplication& app, const std::string& path, const std::string& shot) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "tenrooms: cannot read script '%s'\n", path.c_str());
        return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    play::ParseResult parsed = play::parse(ss.str());
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "tenrooms: %s: %s\n", path.c_str(), parsed.error.c_str());
        return 2;
    }
    DesktopOptions opts;
    opts.headless = true;
    opts.fixedDt = 1.0f / 60;
    auto driver = FrameDriver::create(opts, &app);
    if (!driver || !driver->launch()) {
        std::fprintf(stderr, "tenrooms: could not start headless\n");
        return 1;
    }
    play::Host host;
    host.stepFrame = [&] { driver->stepFrame(1.0f / 60); };
    host.screenshot = [&](const std::string& file) { return driver->saveScreenshot(file); };
    play::Outcome out = play::run(parsed.commands, host);
    if (!shot.empty()) driver->saveScreenshot(shot);
    Director::getInstance()->end();
    if (!out.ok) {
        std::fprintf(stderr, "tenrooms: %s: %s\n", path.c_str(), out.message.c_str());
        return 1;
    }
    std::printf("tenrooms: %s: %zu commands passed\n", path.c_str(), parsed.commands.size());
    return 0;
}

int runMonkey(GameApplication& app, const Args& args) {
    DesktopOptions opts;
    opts.headless = true;
    opts.fixedDt = 1.0f / 60;
    auto driver = FrameDriver::create(opts, &app);
    if (!driver || !driver->launch()) {
        std::fprintf(stderr, "tenrooms: could not start headless\n");
        return 1;
    }
    monkey::Options m;
    m.actions = args.monkey;
    m.seed = args.seed;
    if (args.level) {
        m.rooms = {args.level};
        m.startInRoom = true;
    }
    // Drawing is most of a headless frame's cost: every eighth frame is drawn, so long
    // soaks stay affordable and the drawing code is still exercised in every state.
    uint64_t frame = 0;
    Renderer* renderer = &driver->getRenderer();
    monkey::Outcome out = monkey::run(m, [&] {
        Director::getInstance()->setRenderer(frame++ % 8 == 0 ? renderer : nullptr);
        driver->stepFrame(1.0f / 60);
    });
    Director::getInstance()->setRenderer(renderer);
    if (!args.shot.empty()) driver->saveScreenshot(args.shot);
    Director::getInstance()->end();
    std::string visits;
    for (size_t r = 1; r < out.roomVisits.size(); ++r)
        if (out.roomVisits[r])
            visits += " " + std::to_string(r) + ":" + std::to_string(out.roomVisits[r]);
    std::printf("tenrooms: monkey: %d actions, %llu frames, %d ways out taken, rooms entered%s\n",
                out.actions, static_cast<unsigned long long>(out.frames), out.escapes,
                visits.empty() ? " none" : visits.c_str());
    if (!out.ok) {
        std::fprintf(stderr, "tenrooms: monkey: %s\n", out.message.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    std::string err;
    if (!parseArgs(argc, argv, &args, &err)) {
        std::fprintf(stderr, "tenrooms: %s\n%s", err.c_str(), kUsage);
        return 2;
    }
    FileUtils::getInstance()->setDefaultRoot(args.assets);
    bool canSave = args.dataDir.empty() ? FileUtils::getInstance()->createWritablePath()
                                        : FileUtils::getInstance()->setWritablePath(args.dataDir);
    if (!canSave) {
        std::fprintf(stderr, "tenrooms: saving is off: the data directory %s cannot be used (%s)\n",
                     printable(FileUtils::getInstance()->getWritablePath(), 1024).c_str(),
                     FileUtils::getInstance()->writablePathProblem().c_str());
    }
    ui::registerUiReaders();
    registerTextReaders();

    bool headless = args.headless || !args.play.empty() || args.monkey || !haveDisplay();
    // Headless runs keep sound state without a device, so they repeat exactly.
    if (headless) AudioEngine::useSilentBackend();

    GameApplication app;
    // Without --level, --scene or --demo launch opens on the title screen.
    std::string sceneFile = args.scene;
    if (args.level) {
        int level = args.level;
        std::string lang = args.lang;
        GameApplication::setFirstSceneFactory([level, lang]() -> Ref<Scene> {
            writeFirstRunDefaults();
            // The start screen would pick the language; a room started directly is told.
            if (!lang.empty()) UserDefault::getInstance()->setStringForKey(gamekeys::yuyan, lang);
            if (Ref<Scene> room = GameScene::scene(level)) return room;
            std::fprintf(stderr, "tenrooms: room %d could not be opened (see the log)\n", level);
            return Scene::create();
        });
    } else if (!sceneFile.empty())
        GameApplication::setFirstSceneFactory([sceneFile] { return previewScene(sceneFile); });
    else if (args.demo)
        GameApplication::setFirstSceneFactory([] { return createDemoScene(); });

    int rc;
    if (args.monkey) {
        rc = runMonkey(app, args);
    } else if (!args.play.empty()) {
        rc = runScript(app, args.play, args.shot);
    } else {
        DesktopOptions opts;
        opts.headless = headless;
        opts.frames = args.frames;
        opts.screenshotPath = args.shot;
        opts.fixedDt = 1.0f / 60;
        if (!canSave) opts.title += " (saving is off)";
        rc = runDesktop(app, opts);
        if (rc == 0 && !args.shot.empty()) std::printf("screenshot: %s\n", args.shot.c_str());
    }
    AudioEngine::end();
    return rc;
}
