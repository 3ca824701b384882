// tenrooms: the desktop program. Plays in a window, renders headless, previews
// scene files, and drives walkthrough scripts (--play) frame by frame.
#include <tinyxml2.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "AssetRoot.h"
#include "BuildVersion.h"
#include "DemoScene.h"
#include "Monkey.h"
#include "PlayScript.h"
#include "RunDataDir.h"
#include "app/GameApplication.h"
#include "core/GameKeys.h"
#include "engine/assets/SceneLoader.h"
#include "engine/assets/XmlProblem.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Heap.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/XmlLimits.h"
#include "engine/platform/DesktopLoop.h"
#include "engine/render/SdlRenderer.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"
#include "level/GameScene.h"
#include "minigames/MiniRandom.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

using namespace engine;

namespace {

// Printed as it stands by --help. The limits and room range in this text are written by hand,
// while parseArgs enforces its own (the room limit comes from gamekeys::kLevelCount), so a change
// to one has to be carried over to the other.
const char* kUsage =
    "usage: tenrooms [options]\n"
    "  --headless        render off-screen (automatic without a display)\n"
    "  --frames N        stop after N frames (1/60 s each when headless)\n"
    "  --size WxH        window size (default 854x480); the picture keeps its shape\n"
    "  --shot FILE       write a PNG of the last frame\n"
    "  --data-dir DIR    writable directory (store, saved rooms); --play and --monkey\n"
    "                    use a fresh one of their own unless given\n"
    "  --assets DIR      asset root (default: TENROOMS_ASSETS, then ../share/tenrooms\n"
    "                    beside the program, then the build tree's res/)\n"
    "  --scene FILE      show a scene file (preview while authoring; the fade layer hidden)\n"
    "  --view N          with --scene: show view (timeline frame) N instead of 0\n"
    "  --level N         play room N (1 to 10) at once, with the first-run settings\n"
    "  --lang CODE       with --level: the language of this run (CN, EN, JP or TW);\n"
    "                    the stored language stays as it is\n"
    "  --demo            show the engine demo instead of the title screen\n"
    "  --play SCRIPT     play a walkthrough script headless; exit 1 on the first failed line\n"
    "  --monkey N        play N random taps, drags and holds headless, checking as it goes\n"
    "  --verbose         also log the game's diagnostic lines (or TENROOMS_VERBOSE=1)\n"
    "  --seed N          seed the mini-games' random numbers with N instead of the time\n"
    "                    (with --monkey, also its random sequence; default 1 there)\n"
    "  --renderer NAME   the window's renderer: gles2 or software\n"
    "  --version         the version and the commit it was built from\n"
    "  --help            this text\n"
    "Options take their value as --opt VALUE or --opt=VALUE.\n";

// The command line after parsing. Zero means "not given" for frames, level and monkey, whose
// options start at 1; view and seed use -1 because 0 is a valid value for both. An empty string
// marks a text option that was not given.
struct Args {
    bool headless = false;
    bool verbose = false;
    int width = 854, height = 480;
    bool demo = false;
    int frames = 0;
    int level = 0;
    int view = -1;  // --view; -1 when not given
    int monkey = 0;
    long seed = -1;  // --seed; -1 when not given
    std::string lang;
    std::string shot, dataDir, assets, scene, play, renderer;
};

// An argument fit for a message: escaped and cut short.
std::string shown(const std::string& arg) { return printable(arg, 1024); }

// One error line through the log, which keeps it one line and escapes what slipped by.
void sayError(const std::string& message) {
    // The message goes in as an argument of "%s", so a percent sign in a file name or option is
    // printed and not read as a format.
    logLine(LogLevel::Error, "tenrooms", "%s", message.c_str());
}

void printVersion() {
    if (*kTenroomsCommit)
        std::printf("tenrooms %s (commit %s)\n", kTenroomsVersion, kTenroomsCommit);
    else
        std::printf("tenrooms %s\n", kTenroomsVersion);
}

// Walks argv once, one option a turn, and stops at the first mistake with the reason in *err. A
// repeated option overwrites its earlier value. Two things take effect during parsing and not
// through *a: --help and --version exit on the spot, and --seed seeds the mini-games. Rules that
// join two options wait until after the loop, so their order on the command line does not matter.
bool parseArgs(int argc, char** argv, Args* a, std::string* err) {
    for (int i = 1; i < argc; ++i) {
        std::string o = argv[i];
        std::string v;
        // "--opt=value" is "--opt value".
        std::optional<std::string> inlineValue;
        // Only arguments that begin with "--" are split, and at the first '=', so a value may
        // contain more of them: "--shot=a=b.png" becomes the option "--shot" with the value
        // "a=b.png".
        if (size_t eq = o.find('='); o.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = o.substr(eq + 1);
            o.resize(eq);
        }
        bool took = false;
        // Fetches the option's value from the inline part or, by advancing i, from the next
        // argument, which the loop then does not see as an option. It also sets took, which is how
        // the check at the end of the turn tells options with a value from plain switches.
        auto value = [&](std::string* out) {
            took = true;
            if (inlineValue) {
                *out = *inlineValue;
                if (out->empty()) *err = o + " needs a value";
                return !out->empty();
            }
            if (i + 1 >= argc) {
                *err = o + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        // A whole number in [lo, hi] as the option's value, or the reason it is not one.
        auto number = [&](long lo, long hi, const char* needs, long* out) {
            if (!value(&v)) return false;
            char* end = nullptr;
            // The whole text has to be used up: for "12x" strtol stops at the x, *end is not the
            // terminator and the option is refused. The test on the first character catches an
            // empty value, for which strtol would report 0.
            long n = std::strtol(v.c_str(), &end, 10);
            if (!*v.c_str() || *end || n < lo || n > hi) {
                *err = o + " needs " + needs;
                *err += ", not '" + shown(v) + "'";
                return false;
            }
            *out = n;
            return true;
        };
        bool known = true;
        if (o == "--help" || o == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (o == "--version") {
            printVersion();
            std::exit(0);
        } else if (o == "--headless") {
            a->headless = true;
        } else if (o == "--verbose") {
            a->verbose = true;
        } else if (o == "--demo") {
            a->demo = true;
        } else if (o == "--frames") {
            long n = 0;
            if (!number(1, 100000000, "a positive number", &n)) return false;
            a->frames = int(n);
        } else if (o == "--size") {
            if (!value(&v)) return false;
            int w = 0, h = 0;
            char tail = 0;
            // The extra %c catches trailing text. "1200x400" fills two fields and passes;
            // "1200x400px" fills three and is refused, as is "1200", which fills one.
            if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 ||
                w > 16384 || h > 16384) {
                *err = "--size needs WIDTHxHEIGHT such as 1200x400, not '" + shown(v) + "'";
                return false;
            }
            a->width = w;
            a->height = h;
        } else if (o == "--shot") {
            if (!value(&a->shot)) return false;
        } else if (o == "--data-dir") {
            if (!value(&a->dataDir)) return false;
        } else if (o == "--assets") {
            if (!value(&a->assets)) return false;
        } else if (o == "--scene") {
            if (!value(&a->scene)) return false;
        } else if (o == "--view") {
            long n = 0;
            if (!number(0, 100000, "a view number (0 or more)", &n)) return false;
            a->view = int(n);
        } else if (o == "--lang") {
            if (!value(&v)) return false;
            a->lang = v;
            // Lower case is accepted, so "en" is stored as "EN"; the error message quotes v, the
            // value as typed. The cast is needed because toupper is undefined for negative char
            // values.
            for (char& c : a->lang) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (a->lang != "CN" && a->lang != "EN" && a->lang != "JP" && a->lang != "TW") {
                *err = "--lang needs CN, EN, JP or TW, not '" + shown(v) + "'";
                return false;
            }
        } else if (o == "--level") {
            long n = 0;
            if (!number(1, gamekeys::kLevelCount, "a room number from 1 to 10", &n)) return false;
            a->level = int(n);
        } else if (o == "--monkey") {
            long n = 0;
            if (!number(1, 10000000, "a number of taps from 1 to 10000000", &n)) return false;
            a->monkey = int(n);
        } else if (o == "--play") {
            if (!value(&a->play)) return false;
        } else if (o == "--seed") {
            long n = 0;
            if (!number(0, LONG_MAX, "a whole number from 0 up", &n)) return false;
            // Seeds at once, whatever the mode. The copy in a->seed lets runMonkey see that a seed
            // was given and use it for its action sequence too.
            minirandom::setFixedSeed(n);
            a->seed = n;
        } else if (o == "--renderer") {
            if (!value(&a->renderer)) return false;
            if (a->renderer != "gles2" && a->renderer != "software") {
                *err = "--renderer needs gles2 or software, not '" + shown(a->renderer) + "'";
                return false;
            }
        } else {
            known = false;
        }
        if (!known) {
            *err = "unknown option " + shown(o);
            return false;
        }
        // Reached after the option was handled: an inline value that no branch asked for belongs
        // to a switch, so "--demo=1" is an error and is not silently taken as "--demo".
        if (inlineValue && !took) {
            *err = o + " takes no value";
            return false;
        }
    }
    if (!a->lang.empty() && !a->level) {
        *err = "--lang works only with --level (the title screen has its own language choice)";
        return false;
    }
    if (a->view >= 0 && a->scene.empty()) {
        *err = "--view works only with --scene";
        return false;
    }
    return true;
}

// Looks only at the environment and opens no connection. A variable that is set but empty counts
// as missing. When this is false main runs headless, so a machine without a screen needs no
// option.
bool haveDisplay() {
#ifdef __EMSCRIPTEN__
    return true;  // the page's canvas
#endif
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// Set when the preview's scene file would not load, so the program exits non-zero.
bool g_previewFailed = false;

// Checks before launch that `file` is a readable, well-formed scene file, so a mistake
// ends the program with the reason instead of a black window.
bool checkSceneFile(const std::string& file, std::string* err) {
    // The checks go from cheap to specific: readable, within the size and nesting rules,
    // well-formed, and last the right shape. Each failure fills *err with its own reason and
    // returns, so later checks can rely on the earlier ones.
    auto* files = FileUtils::getInstance();
    std::optional<std::string> text = files->getContents(file);
    if (!text) {
        *err = "--scene: cannot read " + shown(files->pathForLog(file));
        return false;
    }
    std::string refused;
    // Has to come before Parse, so that a file over the limits is turned away before the XML
    // parser builds a tree from it.
    if (!withinXmlLimits(*text, XmlKind::SceneFile, &refused)) {
        *err = "--scene: " + shown(files->pathForLog(file)) + " is refused: " + refused;
        return false;
    }
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text->data(), text->size()) != tinyxml2::XML_SUCCESS) {
        // For a mismatched tag the helper is asked to describe the unclosed element, which helps
        // more than the place where the parser noticed. If it returns nothing, or the error is of
        // another kind, the parser's line number is used.
        std::string where = doc.ErrorID() == tinyxml2::XML_ERROR_MISMATCHED_ELEMENT
                                ? describeUnclosedElement(*text)
                                : "";
        if (where.empty()) where = "line " + std::to_string(doc.ErrorLineNum());
        *err = "--scene: " + shown(files->pathForLog(file)) + " " + where +
               ": not well-formed XML (" + tinyxml2::XMLDocument::ErrorIDToName(doc.ErrorID()) +
               ")";
        return false;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    // The root can be null even after a successful parse, for instance when the document holds
    // only a comment, so it is tested before its name is read.
    if (!root || std::strcmp(root->Name(), "scene") != 0 || !root->FirstChildElement("node")) {
        *err = "--scene: " + shown(files->pathForLog(file)) +
               " is not a scene file (a <scene> with a root <node>)";
        return false;
    }
    return true;
}

// A scene file shown on one of its views. A room's fade layer "tex_gug" is hidden: the
// game fades it out at entry, and left up it covers the whole room.
Ref<Scene> previewScene(const std::string& file, int view) {
    auto scene = Scene::create();
    Ref<Node> root = SceneLoader::createNode(file);
    if (!root) {
        // The caller still gets a scene, only an empty one, because a factory has no way to report
        // failure. main reads this flag at the end and turns an exit code of 0 into 1.
        g_previewFailed = true;  // the loader logged why
        return scene;
    }
    scene->addChild(root);
    if (auto tl = SceneLoader::createTimeline(file)) {
        root->runAction(tl);
        // With 3 frames the views are 0 to 2, so view 3 gives the warning and is still passed on.
        // The test for view > 0 keeps the default view quiet on a timeline without frames.
        if (view >= tl->getFrameCount() && view > 0)
            logLine(LogLevel::Warn, "tenrooms", "%s has views 0 to %d; showing %d anyway",
                    shown(file).c_str(), tl->getFrameCount() - 1, view);
        // -1, the value of a --view that was not given, becomes view 0.
        tl->gotoFrameAndPause(view < 0 ? 0 : view);
    }
    // Looks only among the root's direct children, and a scene without such a layer is left as it
    // is.
    if (Node* fade = root->getChildByName("tex_gug")) fade->setVisible(false);
    return scene;
}

// The headless driver --play and --monkey step by hand, launched; null (said on
// stderr) when it cannot start.
std::unique_ptr<FrameDriver> startHeadless(GameApplication& app, const std::string& renderer) {
    // fixedDt is the same 1/60 s that both callers pass to stepFrame. If one changes, the other
    // has to follow, or the driver's options and its steps disagree about the length of a frame.
    DesktopOptions opts;
    opts.headless = true;
    opts.renderer = renderer;
    opts.fixedDt = 1.0f / 60;
    auto driver = FrameDriver::create(opts, &app);
    if (!driver || !driver->launch()) {
        sayError("could not start headless");
        return nullptr;
    }
    return driver;
}

// Runs a walkthrough and returns the exit code: 2 when the script cannot be read or parsed, 1 when
// the driver does not start or a line fails, 0 when every command passed. Parsing comes before the
// launch, so a syntax error is reported without starting the game.
int runScript(GameApplication& app, const Args& args) {
    const std::string& path = args.play;
    const std::string& shot = args.shot;
    std::ifstream in(path);
    if (!in) {
        sayError("cannot read script '" + shown(path) + "'");
        return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    play::ParseResult parsed = play::parse(ss.str());
    if (!parsed.error.empty()) {
        sayError(shown(path) + ": " + parsed.error);
        return 2;
    }
    auto driver = startHeadless(app, args.renderer);
    if (!driver) return 1;
    play::Host host;
    // These call-backs hold the local driver by reference, so host must not be used after this
    // function returns.
    host.stepFrame = [&] { driver->stepFrame(1.0f / 60); };
    host.screenshot = [&](const std::string& file) { return driver->saveScreenshot(file); };
    // The running room is looked up at each call and not kept, since the script itself may enter
    // or leave rooms. With no room the answers are -1 and an empty list, as Host expects.
    host.currentView = [] {
        GameScene* g = GameScene::running();
        return g ? g->getCurrentView() : -1;
    };
    host.waysToView = [](int view) {
        GameScene* g = GameScene::running();
        return g ? g->objectsLeadingTo(view) : std::vector<std::string>{};
    };
    play::Outcome out = play::run(parsed.commands, host);
    // Taken whether or not the script passed, so a failed run still leaves a picture of where it
    // stopped. It has to come before the Director is ended.
    if (!shot.empty() && driver->saveScreenshot(shot))
        std::printf("screenshot: %s\n", shown(shot).c_str());
    Director::getInstance()->end();
    if (!out.ok) {
        sayError(shown(path) + ": " + out.message);
        return 1;
    }
    std::printf("tenrooms: %s: %zu commands passed\n", shown(path).c_str(), parsed.commands.size());
    return 0;
}

// Runs the random soak and returns 1 when it cannot start or a check fails, otherwise 0. The
// summary line is printed in both outcomes, ahead of the error, so a failed soak also shows how
// far it got.
int runMonkey(GameApplication& app, const Args& args) {
    auto driver = startHeadless(app, args.renderer);
    if (!driver) return 1;
    monkey::Options m;
    m.actions = args.monkey;
    // A soak repeats exactly: its taps and the puzzles it is dealt come from one seed.
    m.seed = args.seed >= 0 ? uint64_t(args.seed) : 1;
    // Only for the default seed of 1: a seed from the command line was already applied while the
    // options were parsed.
    if (args.seed < 0) minirandom::setFixedSeed(long(m.seed));
    // With --level the soak is given that single room and told to begin inside it; otherwise m
    // keeps the defaults of monkey::Options.
    if (args.level) {
        m.rooms = {args.level};
        m.startInRoom = true;
    }
    // Drawing is most of a headless frame's cost: every eighth frame is drawn, so long
    // soaks stay affordable and the drawing code is still exercised in every state.
    uint64_t frame = 0;
    Renderer* renderer = &driver->getRenderer();
    monkey::Outcome out = monkey::run(m, [&] {
        // Frames 0, 8, 16 and so on get the renderer and the seven between them get null. The
        // setting is renewed before each step, so it never carries over from the frame before.
        Director::getInstance()->setRenderer(frame++ % 8 == 0 ? renderer : nullptr);
        driver->stepFrame(1.0f / 60);
    });
    // The last step has most likely left the Director without a renderer, so it is put back before
    // the screenshot and the shutdown.
    Director::getInstance()->setRenderer(renderer);
    if (!args.shot.empty() && driver->saveScreenshot(args.shot))
        std::printf("screenshot: %s\n", shown(args.shot).c_str());
    Director::getInstance()->end();
    std::string visits;
    // The index is the room number, so slot 0 is skipped. Room 3 entered twice adds " 3:2"; the
    // leading space separates the entries and also follows "rooms entered" in the summary.
    for (size_t r = 1; r < out.roomVisits.size(); ++r)
        if (out.roomVisits[r])
            visits += " " + std::to_string(r) + ":" + std::to_string(out.roomVisits[r]);
    std::printf("tenrooms: monkey: %d actions, %llu frames, %d ways out taken, rooms entered%s\n",
                out.actions, static_cast<unsigned long long>(out.frames), out.escapes,
                visits.empty() ? " none" : visits.c_str());
    if (!out.ok) {
        sayError("monkey: " + out.message);
        return 1;
    }
    return 0;
}

// The files a mode needs in the asset root before any window opens.
std::vector<std::string> neededAssets(const Args& args) {
    // With an empty list main checks the asset root without asking for particular files. Every
    // other mode has to find the start scene, even when --level goes straight to a room.
    if (!args.scene.empty() || args.demo) return {};  // the preview checks its own file
    return {"csb/startScene.csb"};
}

}  // namespace

#ifdef __EMSCRIPTEN__
// Where a node is, for the page's tests to touch it as a player would: its centre in
// design space (y up). NaN when no node of that name is on stage.
namespace {
// Half the content size is the centre in the node's own space, and convertToWorldSpace carries it
// through the node's and its ancestors' transforms. A null name gives NaN just as an unknown one
// does.
Vec2 webNodeCentre(const char* name) {
    Node* n = name ? play::findFrontMost(name) : nullptr;
    if (!n) return Vec2(NAN, NAN);
    Size s = n->getContentSize();
    return n->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
}
}  // namespace
// A plain C name and KEEPALIVE let the page's script call this although no C++ code does. The x
// and y exports each look the node up again, so a node that moves between the two calls gives
// coordinates from two moments.
extern "C" EMSCRIPTEN_KEEPALIVE float tenrooms_node_x(const char* name) {
    return webNodeCentre(name).x;
}
extern "C" EMSCRIPTEN_KEEPALIVE float tenrooms_node_y(const char* name) {
    return webNodeCentre(name).y;
}
#endif

// Sets the program up in a fixed order: options, log level, asset root, data directory, readers,
// first scene, and then the chosen mode. Each step uses what the earlier ones settled. Bad options
// return 2, a failed setup step returns 1, and after that the mode decides the code.
int main(int argc, char** argv) {
    keepFreedMemory();
    Args args;
    std::string err;
    if (!parseArgs(argc, argv, &args, &err)) {
        sayError(err + "; see --help");
        return 2;
    }
    // Unset, empty and "0" leave verbose logging off and any other value turns it on. The variable
    // can only add to --verbose, not cancel it.
    const char* verboseEnv = std::getenv("TENROOMS_VERBOSE");
    if (args.verbose || (verboseEnv && *verboseEnv && std::strcmp(verboseEnv, "0") != 0))
        setLogLevel(LogLevel::Debug);

    std::string binDir = desktop::programDir();
    desktop::AssetRootChoice root =
        desktop::chooseAssetRoot(args.assets, std::getenv("TENROOMS_ASSETS"), binDir);
    // Choosing a root and checking its contents are separate failures: here no candidate was
    // usable, while below a root was found but lacks something this mode needs. That second
    // message names the source of the choice, so the user knows which setting to correct.
    if (root.dir.empty()) {
        sayError(shown(root.error));
        return 1;
    }
    std::string problem = desktop::assetRootProblem(root.dir, neededAssets(args));
    if (!problem.empty()) {
        sayError(shown(problem) + " (from " + root.from + ")");
        return 1;
    }
    ENGINE_LOG("assets from %s (%s)", shown(root.dir).c_str(), root.from.c_str());
    FileUtils::getInstance()->setDefaultRoot(root.dir);

    // The walkthrough driver and the soak never play on the player's save.
    desktop::RunDataDir runData;
    // An explicit --data-dir wins even for these two modes, and that folder is not removed
    // afterwards because runData never made it. The new path goes into args.dataDir, so the code
    // below treats both cases alike.
    if (args.dataDir.empty() && (!args.play.empty() || args.monkey)) {
        if (!runData.make(&err)) {
            sayError(err);
            return 1;
        }
        args.dataDir = runData.path();
        ENGINE_LOG("this run's data directory is %s (removed at the end)",
                   shown(args.dataDir).c_str());
    }
    bool canSave = args.dataDir.empty() ? FileUtils::getInstance()->createWritablePath()
                                        : FileUtils::getInstance()->setWritablePath(args.dataDir);
    // Not fatal: the game stays playable, and canSave is kept so that the window title can say
    // that nothing will be stored.
    if (!canSave) {
        sayError("saving is off: the data directory " +
                 shown(FileUtils::getInstance()->getWritablePath()) + " cannot be used (" +
                 FileUtils::getInstance()->writablePathProblem() + ")");
    }
    // Both sets of readers are registered before any mode launches and so before the first scene
    // file is loaded.
    ui::registerUiReaders();
    registerTextReaders();

    // The two driven modes force headless even when a display exists.
    bool headless = args.headless || !args.play.empty() || args.monkey || !haveDisplay();
    // Headless runs keep sound state without a device, so they repeat exactly.
    if (headless) AudioEngine::useSilentBackend();

#ifdef __EMSCRIPTEN__
    // The page's frame loop outlives main.
    static GameApplication app;
#else
    // Declared after runData and so destroyed before it: the run's folder is still there while the
    // application shuts down.
    GameApplication app;
#endif
    // Without --level, --scene or --demo launch opens on the title screen.
    std::string sceneFile = args.scene;
    // The first match wins: --level, then --scene, then --demo. The factories are only stored here
    // and called at launch, and they capture copies, so they do not depend on the locals of main.
    if (args.level) {
        int level = args.level;
        std::string lang = args.lang;
        GameApplication::setFirstSceneFactory([level, lang]() -> Ref<Scene> {
            // The defaults are written before the sound settings are applied, and both are done
            // before the room is built, so the room starts with them in place.
            writeFirstRunDefaults();
            applySavedSoundSettings();
            // The start screen would pick the language; a room started directly is told.
            // It is this run's only: the stored language stays, even if the run is
            // killed, unless the run itself picks one (the title screen's panel).
            if (!lang.empty())
                UserDefault::getInstance()->setSessionStringForKey(gamekeys::yuyan, lang);
            // A room that fails to open is reported and replaced by an empty scene, so the launch
            // still has something to show.
            if (Ref<Scene> room = GameScene::scene(level)) return room;
            sayError("room " + std::to_string(level) + " could not be opened (see the log)");
            return Scene::create();
        });
    } else if (!sceneFile.empty()) {
        // Done now and not inside the factory, because here the program can still return 1 before
        // a window opens.
        if (!checkSceneFile(sceneFile, &err)) {
            sayError(err);
            return 1;
        }
        int view = args.view;
        GameApplication::setFirstSceneFactory(
            [sceneFile, view] { return previewScene(sceneFile, view); });
    } else if (args.demo)
        GameApplication::setFirstSceneFactory([] { return createDemoScene(); });

    int rc;
    // --monkey takes precedence over --play. The first scene chosen above applies to these modes
    // as well, so --level 3 with --play starts the script in room 3.
    if (args.monkey) {
        rc = runMonkey(app, args);
    } else if (!args.play.empty()) {
        rc = runScript(app, args);
    } else {
        DesktopOptions opts;
        opts.headless = headless;
        opts.width = args.width;
        opts.height = args.height;
        opts.frames = args.frames;
        opts.screenshotPath = args.shot;
        opts.fixedDt = 1.0f / 60;
        opts.renderer = args.renderer;
        opts.title = "Ten Rooms";
#ifdef __EMSCRIPTEN__
        opts.quitOnEscape = false;  // a page is left by its tab, not a key
#endif
        std::error_code ec;
        std::filesystem::path icon = std::filesystem::path(root.dir) / "icons" / "tenrooms-128.png";
        // The error_code form does not throw, so a missing or unreadable icon merely leaves the
        // window without this one.
        if (std::filesystem::is_regular_file(icon, ec)) opts.windowIcon = icon.string();
        if (!canSave) opts.title += " (saving is off)";
        rc = runDesktop(app, opts);
        if (rc == 0 && !args.shot.empty())
            std::printf("screenshot: %s\n", shown(args.shot).c_str());
    }
    AudioEngine::end();
    // Only a success is changed; a code that already reports another failure is kept.
    if (g_previewFailed && rc == 0) rc = 1;
#ifdef __EMSCRIPTEN__
    // The page hears how a walkthrough or a headless run ended.
    EM_ASM(
        {
            if (Module["onTenroomsExit"]) Module["onTenroomsExit"]($0);
        },
        rc);
#endif
    return rc;
}
