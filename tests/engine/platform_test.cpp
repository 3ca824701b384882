// The Application base and the desktop loop: the single instance, the order
// of the lifecycle hooks, window events turned into hooks and touches, the
// off-screen fall-back and the fixed-step headless run.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/platform/Application.h"
#include "engine/platform/DesktopLoop.h"
#include "engine/platform/PhoneLoop.h"
#include "engine/render/SdlRenderer.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "support/TestSupport.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Runs an application through the desktop and phone loops inside the test process and compares the
// hooks, touches, frame counts and pixels with exact expected values. SDL's dummy video driver is
// chosen here during static initialisation, before a test can start SDL; a driver already set in
// the environment is kept. TestApp writes down the hooks it receives, and the push helpers put
// made-up events into SDL's queue, where runDesktop or FrameDriver::pumpEvents picks them up. What
// reaches the scene is noted by the listener from runTouchRecorder. The Director is shared by all
// of it, so the fixture cleans it around each test.
const bool kDummyVideo = [] { return setenv("SDL_VIDEODRIVER", "dummy", 0) == 0; }();

// Notes each hook as a string in order of arrival, so one comparison of the whole list catches a
// missing, an extra and a misplaced call.
class TestApp : public Application {
public:
    std::vector<std::string> calls;
    // Runs inside the launch hook, when the loop has already given the Director its renderer.
    // Tests use it to build a scene or to queue events for the loop about to start.
    std::function<void()> onLaunch;
    // What the launch hook answers; false stands for an application that could not start.
    bool launchResult = true;

    // The design size and interval are set before onLaunch, so a scene built there already sees
    // them.
    bool applicationDidFinishLaunching() override {
        calls.push_back("launch");
        Director* d = Director::getInstance();
        d->setDesignResolutionSize(854, 480, ResolutionPolicy::ExactFit);
        d->setAnimationInterval(1.0f / 60);
        if (onLaunch) onLaunch();
        return launchResult;
    }
    // Stopping here and starting again in the foreground hook form a pair; a hook called twice or
    // left out would show in the recorded list.
    void applicationDidEnterBackground() override {
        calls.push_back("background");
        Director::getInstance()->stopAnimation();
    }
    void applicationWillEnterForeground() override {
        calls.push_back("foreground");
        Director::getInstance()->startAnimation();
    }
    // The attributes are static and outlast the application, so tests that compare them save the
    // old set first and put it back.
    void initGLContextAttrs() override {
        calls.push_back("attrs");
        GLContextAttrs::set({5, 6, 5, 0, 16, 0, 0});
    }
    // Recorded with its numbers, for example "size 640x360", so the list also checks what was
    // passed.
    void applicationScreenSizeChanged(int w, int h) override {
        calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
};

using testsupport::LogCapture;

// The two data values carry width and height for a size change and stay 0 otherwise. SDL_PushEvent
// returns 1 when the event was queued, 0 when it was filtered out and a negative number on error,
// so only 1 will do.
void pushWindowEvent(uint32_t windowId, uint8_t what, int d1 = 0, int d2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = windowId;
    e.window.event = what;
    e.window.data1 = d1;
    e.window.data2 = d2;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// The which value tells a real mouse from SDL's own translation of a finger, which carries
// SDL_TOUCH_MOUSEID.
void pushMouseButton(uint32_t windowId, bool down, int x, int y, uint8_t button = SDL_BUTTON_LEFT,
                     uint32_t which = 0) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = windowId;
    e.button.which = which;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// The event's button state stays 0, so whether the pointer is held has to be known from an earlier
// press.
void pushMouseMotion(uint32_t windowId, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = windowId;
    e.motion.x = x;
    e.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void pushFinger(uint32_t type, int64_t finger, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void pushQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

class PlatformTest : public ::testing::Test {
protected:
    // Cleaning before as well as after also covers what tests outside this fixture left in the
    // Director.
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    // Puts back what these tests change: scene, renderer, view, design size and interval. One test
    // sets intervals that are negative or not a number, which must not reach the next.
    static void clean() {
        Director* d = Director::getInstance();
        d->reset();
        // The renderer is held by pointer and belongs to a driver that is gone by the time a test
        // has ended.
        d->setRenderer(nullptr);
        d->setOpenGLView(nullptr);
        d->setDesignResolutionSize(854, 480, ResolutionPolicy::ExactFit);
        d->setAnimationInterval(1.0f / 60);
    }
    // The process id keeps test processes running at the same time from overwriting each other's
    // pictures.
    static std::string tempPng(const char* tag) {
        return (fs::temp_directory_path() /
                (std::string(tag) + "_" + std::to_string(getpid()) + ".png"))
            .string();
    }
    // The shot's size and the RGBA of its pixel (200, 120); the file is removed.
    struct Shot {
        // Zero size and no pixel mean the picture could not be read; the comparisons in the test
        // then fail without touching missing data.
        int w = 0, h = 0;
        std::vector<int> pixel;
    };
    // Uses EXPECT and an early return because gtest's ASSERT macros return nothing and cannot
    // stand in a function with a result. The picture must be at least 201 x 121.
    static Shot readShot(const std::string& path) {
        Shot out;
        SDL_Surface* shot = IMG_Load(path.c_str());
        EXPECT_TRUE(shot) << IMG_GetError();
        if (!shot) return out;
        // RGBA32 means the bytes lie as R, G, B, A on every machine, whatever format the PNG was
        // loaded in. The conversion makes a new surface, so the loaded one can go at once.
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(shot);
        EXPECT_TRUE(rgba);
        if (!rgba) return out;
        out.w = rgba->w;
        out.h = rgba->h;
        // Rows are stepped by pitch, which may be larger than width times 4. With 427 pixels and
        // no padding the pitch is 1708, and the offset is 120 * 1708 + 800 = 205760.
        auto* p = static_cast<const uint8_t*>(rgba->pixels) + ptrdiff_t(120) * rgba->pitch +
                  ptrdiff_t(200) * 4;
        out.pixel = {p[0], p[1], p[2], p[3]};
        SDL_FreeSurface(rgba);
        fs::remove(path);
        return out;
    }
};

TEST_F(PlatformTest, ApplicationIsTheSingleInstanceWhileItLives) {
    EXPECT_EQ(Application::getInstance(), nullptr);
    {
        TestApp app;
        EXPECT_EQ(Application::getInstance(), &app);
        // Saved because the hook below overwrites the process-wide set.
        GLContextAttrs defaults = GLContextAttrs::get();
        app.initGLContextAttrs();
        EXPECT_EQ(GLContextAttrs::get(), (GLContextAttrs{5, 6, 5, 0, 16, 0, 0}));
        GLContextAttrs::set(defaults);
    }
    EXPECT_EQ(Application::getInstance(), nullptr);
}

TEST_F(PlatformTest, HeadlessRunStepsFixedFramesThenWritesTheShot) {
    TestApp app;
    // The layer fills the picture, so the one pixel that readShot samples is enough to tell that
    // the scene was drawn.
    app.onLaunch = [] {
        auto scene = Scene::create();
        scene->addChild(LayerColor::create(Color4B{255, 0, 0, 255}));
        Director::getInstance()->runWithScene(scene);
    };
    GLContextAttrs before = GLContextAttrs::get();
    DesktopOptions opts;
    opts.headless = true;
    opts.frames = 5;
    // Half the design size in both directions: the picture must follow the options and not the
    // design.
    opts.width = 427;
    opts.height = 240;
    opts.screenshotPath = tempPng("headless_run");
    EXPECT_EQ(runDesktop(app, opts), 0);

    // The attributes are asked for before the launch, and ending the run adds no background call.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"attrs", "launch"}));
    EXPECT_EQ(GLContextAttrs::get(), (GLContextAttrs{5, 6, 5, 0, 16, 0, 0}));
    GLContextAttrs::set(before);
    Director* d = Director::getInstance();
    EXPECT_EQ(d->getTotalFrames(), 5u);
    // Five steps of exactly 1/60 s; the time the run really took plays no part.
    EXPECT_NEAR(d->getTotalTime(), 5.0 / 60, 1e-6);
    EXPECT_EQ(d->getRenderer(), nullptr);      // taken out again
    EXPECT_EQ(d->getRunningScene(), nullptr);  // the scene ended with the program
    // The view, unlike the renderer, stays behind, so the frame size can still be read here.
    ASSERT_TRUE(d->getOpenGLView());
    EXPECT_EQ(d->getOpenGLView()->frameSize, Size(427, 240));

    const Shot shot = readShot(opts.screenshotPath);
    EXPECT_EQ(shot.w, 427);
    EXPECT_EQ(shot.h, 240);
    EXPECT_EQ(shot.pixel, (std::vector<int>{255, 0, 0, 255}));
}

// A window is drawn straight into; the shot at the end is of the scene as it was
// last shown, read back from one more drawing of it, not a blank buffer.
TEST_F(PlatformTest, AWindowRunWritesTheShotOfWhatItShows) {
    TestApp app;
    app.onLaunch = [] {
        auto scene = Scene::create();
        // Blue, where the headless test uses red, so a picture from that run could not pass for
        // this one.
        scene->addChild(LayerColor::create(Color4B{0, 0, 255, 255}));
        Director::getInstance()->runWithScene(scene);
    };
    DesktopOptions opts;
    opts.frames = 3;
    opts.width = 427;
    opts.height = 240;
    opts.screenshotPath = tempPng("window_run");
    EXPECT_EQ(runDesktop(app, opts), 0);
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), 3u);  // the shot steps nothing

    const Shot shot = readShot(opts.screenshotPath);
    EXPECT_EQ(shot.w, 427);
    EXPECT_EQ(shot.pixel, (std::vector<int>{0, 0, 255, 255}));
}

TEST_F(PlatformTest, FailuresGiveANonZeroExit) {
    // Covers all three blocks. Each block has its own TestApp, which is destroyed before the next
    // one is made, since an application is the single instance while it lives.
    LogCapture log;
    {
        TestApp app;
        // A refused launch must stop the run before the first frame, not just change the exit
        // code.
        app.launchResult = false;
        DesktopOptions opts;
        opts.headless = true;
        opts.frames = 3;
        EXPECT_EQ(runDesktop(app, opts), 1);
        EXPECT_EQ(Director::getInstance()->getTotalFrames(), 0u);
    }
    {
        TestApp app;
        DesktopOptions opts;
        opts.headless = true;
        opts.frames = 1;
        // The run itself succeeds and only the writing fails, yet that alone must give exit code 1
        // and a message naming the path.
        opts.screenshotPath = "/nonexistent-dir-for-platform-test/shot.png";
        EXPECT_EQ(runDesktop(app, opts), 1);
        EXPECT_TRUE(log.contains(opts.screenshotPath));
    }
    {
        TestApp app;
        DesktopOptions opts;
        opts.headless = true;
        // The size is refused before the application hears anything: not even the attributes hook
        // is called. The height of 480 in the message is the default.
        opts.width = 0;
        EXPECT_EQ(runDesktop(app, opts), 1);
        EXPECT_TRUE(log.contains("0x480"));
        EXPECT_EQ(app.calls, std::vector<std::string>{});
    }
}

TEST_F(PlatformTest, WindowLoopTurnsMinimiseAndRestoreIntoPairedHooks) {
    TestApp app;
    bool windowed = false;
    // The queue is filled during the launch, when the window exists and its id is known, and
    // before the loop reads its first event.
    app.onLaunch = [&] {
        // The Director hands out the general renderer type; the window id is found only on
        // FrameRenderer.
        auto* r = dynamic_cast<FrameRenderer*>(Director::getInstance()->getRenderer());
        ASSERT_TRUE(r);
        // Copied out now, because the renderer is taken out of the Director by the end of the run.
        windowed = r->isWindow();
        uint32_t id = r->getWindowId();
        pushWindowEvent(id, SDL_WINDOWEVENT_RESTORED);  // un-maximised: not a return
        // Sent twice on purpose: the second must not call the background hook again.
        pushWindowEvent(id, SDL_WINDOWEVENT_MINIMIZED);
        pushWindowEvent(id, SDL_WINDOWEVENT_MINIMIZED);
        pushWindowEvent(id + 1, SDL_WINDOWEVENT_RESTORED);  // some other window
        pushWindowEvent(id, SDL_WINDOWEVENT_RESTORED);
        pushWindowEvent(id, SDL_WINDOWEVENT_SIZE_CHANGED, 640, 360);
        pushQuit();
    };
    DesktopOptions opts;
    opts.frames = 1000;  // a safety net: the pushed quit ends the loop first
    EXPECT_EQ(runDesktop(app, opts), 0);
    EXPECT_TRUE(windowed);
    // Six window events give three hooks: the early restore, the repeated minimise and the event
    // for the other window leave no trace.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"attrs", "launch", "background", "foreground",
                                                   "size 640x360"}));
    EXPECT_LT(Director::getInstance()->getTotalFrames(), 1000u);
}

// One touch phase as the scene saw it: b, m, e or c for began, moved, ended and cancelled.
// Positions compare within a thousandth, since they went through float scaling.
struct Seen {
    char phase;
    int id;
    Vec2 at;
    bool operator==(const Seen& o) const {
        return phase == o.phase && id == o.id && std::abs(at.x - o.at.x) < 1e-3f &&
               std::abs(at.y - o.at.y) < 1e-3f;
    }
};

// Lets gtest print a failed comparison readably, as in b0(200,360). It has to sit in the same
// namespace as Seen to be found.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.phase << s.id << "(" << s.at.x << "," << s.at.y << ")";
}

// Runs a scene whose one full-screen node records every touch phase into `seen`,
// which must outlive the scene.
void runTouchRecorder(std::vector<Seen>& seen) {
    auto scene = Scene::create();
    auto pad = Node::create();
    pad->setContentSize(Size(854, 480));
    scene->addChild(pad);
    Director::getInstance()->runWithScene(scene);
    auto l = EventListenerTouchOneByOne::create();
    // Holds a reference to the caller's vector; the listeners below take copies of this lambda,
    // because the local one ends with the function.
    auto record = [&seen](char phase, Touch* t) {
        seen.push_back({phase, t->getId(), t->getLocation()});
    };
    // Returning true claims the touch; a listener that declines the start is not sent its later
    // phases.
    l->onTouchBegan = [record](Touch* t, Event*) {
        record('b', t);
        return true;
    };
    l->onTouchMoved = [record](Touch* t, Event*) { record('m', t); };
    l->onTouchEnded = [record](Touch* t, Event*) { record('e', t); };
    l->onTouchCancelled = [record](Touch* t, Event*) { record('c', t); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, pad);
}

TEST_F(PlatformTest, MouseAndFingersBecomeTouchesInDesignSpace) {
    DesktopOptions opts;
    opts.width = 427;
    opts.height = 240;
    // Made without an application: pumping events works with the driver alone.
    auto driver = FrameDriver::create(opts);
    ASSERT_TRUE(driver);
    // The pushed events need a window id, and an off-screen driver would have no window to name.
    ASSERT_TRUE(driver->isWindowed());
    const uint32_t win = driver->getRenderer().getWindowId();

    std::vector<Seen> seen;
    runTouchRecorder(seen);

    // Window points (y down, 427x240) to design (y up, 854x480): x*2, 480 - y*2.
    pushMouseMotion(win, 10, 10);                          // not held: nothing
    pushMouseButton(win, true, 10, 10, SDL_BUTTON_RIGHT);  // not the finger
    pushMouseButton(win, true, 100, 60);
    pushMouseMotion(win, 200, 120);
    pushMouseButton(win, false, 426, 239);
    pushMouseMotion(win, 5, 5);                                            // released: nothing
    // SDL can report a finger a second time as a mouse press. Taking both would put two touches
    // down for one finger.
    pushMouseButton(win, true, 1, 1, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID);  // made from a finger
    pushFinger(SDL_FINGERDOWN, 77, 0.5f, 0.5f);
    pushFinger(SDL_FINGERDOWN, 88, 0.25f, 0.75f);
    pushFinger(SDL_FINGERMOTION, 88, 0.5f, 0.75f);
    pushFinger(SDL_FINGERUP, 77, 0.5f, 0.5f);
    pushFinger(SDL_FINGERDOWN, 99, 0.0f, 0.0f);  // takes the freed id 1
    // One call works through the whole queue and answers true as long as no quit was in it.
    EXPECT_TRUE(driver->pumpEvents());
    // The mouse is touch 0 and fingers take the lowest free number from 1, so 77 and 88 become 1
    // and 2. Worked through: window (100, 60) gives (200, 480 - 120) = (200, 360), and finger
    // (0.25, 0.75) gives (213.5, 120).
    EXPECT_EQ(seen, (std::vector<Seen>{{'b', 0, {200, 360}},
                                       {'m', 0, {400, 240}},
                                       {'e', 0, {852, 2}},
                                       {'b', 1, {427, 240}},
                                       {'b', 2, {213.5f, 120}},
                                       {'m', 2, {427, 120}},
                                       {'e', 1, {427, 240}},
                                       {'b', 1, {0, 480}}}));

    // After a resize the same design point is under a different window point;
    // going to the background cancels whatever is down.
    seen.clear();
    // The window now has the size of the design, so (427, 120) maps to (427, 480 - 120) = (427,
    // 360); with the old mapping it would have been (854, 240).
    pushWindowEvent(win, SDL_WINDOWEVENT_SIZE_CHANGED, 854, 480);
    pushMouseButton(win, true, 427, 120);
    pushWindowEvent(win, SDL_WINDOWEVENT_MINIMIZED);
    pushMouseButton(win, false, 427, 120);  // after the cancel: nothing
    pushQuit();
    // False because of the quit, though the events queued before it were still handled.
    EXPECT_FALSE(driver->pumpEvents());
    EXPECT_TRUE(driver->isInBackground());
    // Fingers 88 and 99 are still down from the first part, so three touches are cancelled, each
    // at its last known place. The order is not by touch number: 2 comes before 1.
    EXPECT_EQ(
        seen,
        (std::vector<Seen>{
            {'b', 0, {427, 360}}, {'c', 0, {427, 360}}, {'c', 2, {427, 120}}, {'c', 1, {0, 480}}}));
    EXPECT_EQ(Director::getInstance()->getOpenGLView()->frameSize, Size(854, 480));
}

TEST_F(PlatformTest, AWindowOfAnotherShapeMapsThePointerThroughTheBars) {
    // 1200x400: the picture is 712x400 at x = 244, bars to its left and right.
    for (bool keep : {true, false}) {
        // The scale is the smaller of 1200 / 854 and 400 / 480, which is 0.833; 854 times that is
        // about 712, and half of the remaining 488 is 244.
        DesktopOptions opts;
        opts.width = 1200;
        opts.height = 400;
        opts.keepAspect = keep;
        auto driver = FrameDriver::create(opts);
        ASSERT_TRUE(driver);
        ASSERT_TRUE(driver->isWindowed());
        EXPECT_EQ(driver->getRenderer().getKeepAspect(), keep);
        auto design = [&](float x, float y) { return driver->frameToDesign(Vec2(x, y)); };
        if (keep) {
            EXPECT_EQ(design(244, 0), Vec2(0, 480));
            EXPECT_EQ(design(600, 200), Vec2(427, 240));
            EXPECT_EQ(design(956, 400), Vec2(854, 0));
            // The point is not pulled back to the edge: (100 - 244) / 0.833 is about -173, so a
            // press on a bar cannot pass for one at the picture's border.
            EXPECT_LT(design(100, 200).x, 0);  // on a bar: outside the picture
        } else {
            // Without the kept shape each axis is stretched on its own and the window's corners
            // are the design's corners. The centre is the same in both modes, so the corners are
            // what tells them apart.
            EXPECT_EQ(design(0, 0), Vec2(0, 480));
            EXPECT_EQ(design(600, 200), Vec2(427, 240));
            EXPECT_EQ(design(1200, 400), Vec2(854, 0));
        }
    }
}

TEST_F(PlatformTest, EscapeLeavesTheWindowLoop) {
    TestApp app;
    app.onLaunch = [&] {
        auto* r = dynamic_cast<FrameRenderer*>(Director::getInstance()->getRenderer());
        ASSERT_TRUE(r);
        // The event names the loop's own window and sets just the key symbol, so Escape is
        // recognised by its symbol and not by the scancode.
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = r->getWindowId();
        e.key.keysym.sym = SDLK_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    };
    DesktopOptions opts;
    opts.frames = 1000;  // a safety net: Escape ends the loop first
    EXPECT_EQ(runDesktop(app, opts), 0);
    EXPECT_LT(Director::getInstance()->getTotalFrames(), 1000u);
}

TEST_F(PlatformTest, NoDisplayFallsBackToOffscreenWithALogLine) {
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    std::string saved = getenv("SDL_VIDEODRIVER") ? getenv("SDL_VIDEODRIVER") : "";
    // The last argument is 1 to overwrite, since a driver name is already set when this file's
    // tests run.
    setenv("SDL_VIDEODRIVER", "no-such-video-driver", 1);
    LogCapture log;
    {
        // Headless is not asked for, so the driver has to try for a window, fail and carry on
        // off-screen.
        DesktopOptions opts;
        auto driver = FrameDriver::create(opts);
        ASSERT_TRUE(driver);
        EXPECT_FALSE(driver->isWindowed());
        EXPECT_TRUE(log.contains("rendering off-screen"));
        EXPECT_EQ(driver->getRenderer().getOutputSize(), Size(854, 480));
        EXPECT_TRUE(driver->pumpEvents());  // nothing to pump, never quits on its own
    }
    // The environment is shared by the whole process; left as it is, later tests would get no
    // window.
    if (saved.empty())
        unsetenv("SDL_VIDEODRIVER");
    else
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);

    // The first driver's message has to go, or the check for silence below would find it.
    log.clear();
    DesktopOptions headless;
    headless.headless = true;
    auto driver = FrameDriver::create(headless);
    ASSERT_TRUE(driver);
    EXPECT_FALSE(driver->isWindowed());
    EXPECT_FALSE(log.contains("off-screen"));  // asked for: nothing to report
}

TEST_F(PlatformTest, FrameDriverStepsOnlyWhileAnimatingWithTheFixedStep) {
    TestApp app;
    DesktopOptions opts;
    opts.headless = true;
    // With the application passed in, the driver calls its hooks; launch() is a separate step
    // here, where runDesktop does the whole run.
    auto driver = FrameDriver::create(opts, &app);
    ASSERT_TRUE(driver);
    ASSERT_TRUE(driver->launch());
    Director* d = Director::getInstance();

    // A fixed step above 0 wins over the interval: 0.25 against 1/30 gives 0.25. Without one the
    // interval counts, and an interval that is negative or not a number falls back to 1/60.
    struct Case {
        float interval, fixedDt, want;
    };
    for (Case c : {Case{1.0f / 60, 0, 1.0f / 60}, Case{1.0f / 30, 0, 1.0f / 30},
                   Case{std::nanf(""), 0, 1.0f / 60}, Case{-1, 0, 1.0f / 60},
                   Case{1.0f / 30, 0.25f, 0.25f}}) {
        d->setAnimationInterval(c.interval);
        DesktopOptions o = opts;
        o.fixedDt = c.fixedDt;
        // Made without the application, so these five drivers add nothing to the recorded calls.
        auto other = FrameDriver::create(o);
        EXPECT_FLOAT_EQ(other->fixedFrameTime(), c.want) << c.interval << " " << c.fixedDt;
    }
    EXPECT_EQ(d->getRenderer(), nullptr);  // the last driver to go took its renderer out
    // Put back by hand, because the steps below go through the first driver, which is still alive.
    d->setRenderer(&driver->getRenderer());

    EXPECT_TRUE(driver->stepFrame(1.0f / 60));
    // Entered twice, but the recorded list holds a single background call.
    driver->enterBackground();
    driver->enterBackground();
    EXPECT_FALSE(driver->stepFrame(1.0f / 60));
    driver->enterForeground();
    EXPECT_TRUE(driver->stepFrame(1.0f / 60));
    // Three calls to stepFrame but two frames: the one in the background returned false and moved
    // nothing.
    EXPECT_EQ(d->getTotalFrames(), 2u);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"attrs", "launch", "background", "foreground"}));
}

TEST_F(PlatformTest, PhoneLoopLaunchesOnTheFirstSurfaceAndFollowsTheHost) {
    TestApp app;
    PhoneLoop phone(app);
    // Times are nanoseconds, so this is one second on the host's clock.
    EXPECT_FALSE(phone.frame(1'000'000'000));  // nothing before a surface
    // A surface without width is refused and must not use up the launch; the next proper one still
    // triggers it.
    EXPECT_FALSE(phone.surfaceChanged(0, 600));
    EXPECT_FALSE(phone.isLaunched());
    ASSERT_TRUE(phone.surfaceChanged(1280, 800));
    ASSERT_TRUE(phone.isLaunched());
    EXPECT_EQ(app.calls, (std::vector<std::string>{"attrs", "launch"}));

    std::vector<Seen> seen;
    // Comes after the launch, since TestApp without onLaunch starts no scene of its own.
    runTouchRecorder(seen);

    // Frame times: the first step is the interval, then the time between
    // frames, at most kMaxFrameStep.
    const int64_t t0 = 7'000'000'000;
    // There is no earlier frame to measure from, so t0 serves only as the starting point for the
    // next difference.
    EXPECT_TRUE(phone.frame(t0));
    double before = Director::getInstance()->getTotalTime();
    // 20,000,000 ns later is a step of 0.02 s.
    EXPECT_TRUE(phone.frame(t0 + 20'000'000));
    EXPECT_NEAR(Director::getInstance()->getTotalTime() - before, 0.02, 1e-6);
    before = Director::getInstance()->getTotalTime();
    // Five seconds after the last frame; the step is cut to the maximum so that a stall does not
    // make the scene leap.
    EXPECT_TRUE(phone.frame(t0 + 5'020'000'000));
    EXPECT_NEAR(Director::getInstance()->getTotalTime() - before, kMaxFrameStep, 1e-6);

    // Pixels (y down) stretched exactly onto the design: no bars on the phone.
    phone.touch(TouchPhase::Moved, 4, 10, 10);  // not down: ignored
    // Each axis has its own factor, 854 / 1280 and 480 / 800: (640, 400) is the centre (427, 240),
    // and (320, 200) gives (213.5, 480 - 120) = (213.5, 360).
    phone.touch(TouchPhase::Began, 4, 640, 400);
    phone.touch(TouchPhase::Moved, 4, 1280, 0);
    phone.touch(TouchPhase::Ended, 4, 0, 800);
    phone.touch(TouchPhase::Ended, 4, 0, 800);  // already up: ignored
    phone.touch(TouchPhase::Began, 9, 320, 200);
    phone.pause();                            // cancels what is down
    phone.touch(TouchPhase::Began, 5, 1, 1);  // paused: ignored
    // A paused loop refuses the frame, so the scene's time stands still.
    EXPECT_FALSE(phone.frame(t0 + 5'040'000'000));
    phone.resume();
    before = Director::getInstance()->getTotalTime();
    // About 85 s lie between this and the last drawn frame. The resume starts the measuring
    // afresh, so the step is the plain interval and not even the maximum.
    EXPECT_TRUE(phone.frame(t0 + 90'000'000'000));  // the time away is not one frame
    EXPECT_NEAR(Director::getInstance()->getTotalTime() - before, 1.0 / 60, 1e-6);
    // The host's own touch numbers, 4 and 9, are passed through unchanged, unlike the desktop
    // driver's renumbered fingers.
    EXPECT_EQ(seen, (std::vector<Seen>{{'b', 4, {427, 240}},
                                       {'m', 4, {854, 480}},
                                       {'e', 4, {0, 0}},
                                       {'b', 9, {213.5f, 360}},
                                       {'c', 9, {213.5f, 360}}}));
    EXPECT_EQ(app.calls, (std::vector<std::string>{"attrs", "launch", "background", "foreground"}));

    // A new size: a surface of that size, the touch mapping follows, no second launch.
    ASSERT_TRUE(phone.surfaceChanged(800, 1280));
    EXPECT_TRUE(phone.frame(t0 + 90'016'000'000));
    auto img = phone.readPixels();
    // The result may be empty, so it is checked before the size is read through it.
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 800);
    EXPECT_EQ(img->height, 1280);
    seen.clear();
    // The centre of the turned surface must still be the centre of the design; with the old 1280 x
    // 800 mapping it would give about (267, 96).
    phone.touch(TouchPhase::Began, 1, 400, 640);
    EXPECT_EQ(seen, (std::vector<Seen>{{'b', 1, {427, 240}}}));
    // The new surface asks for the attributes again and then reports its size. The very first
    // surface gave no size call, because the launch took its place.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"attrs", "launch", "background", "foreground",
                                                   "attrs", "size 800x1280"}));
}

}  // namespace
