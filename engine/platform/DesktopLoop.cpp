/*
 * Runs the engine on SDL: it chooses a renderer, turns SDL events into touches and application
 * callbacks, and steps the Director until a quit or a frame limit. runDesktop creates the
 * FrameDriver, launches the application, then drives it by a blocking loop for a window, by
 * browser callbacks, or by a fixed count of equal steps off-screen. Events go from pumpEvents to
 * handleEvent, which converts their positions with frameToDesign before injecting them. The driver
 * owns the renderer and lends the Director a bare pointer to it. frameSize_ is the measure that
 * input and the Director's view share, so a change to it has to be followed by syncView.
 */
#include "engine/platform/DesktopLoop.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "engine/base/Log.h"
#include "engine/input/EventDispatcher.h"
#include "engine/platform/Application.h"
#include "engine/render/Letterbox.h"
#include "engine/stage/Director.h"

namespace engine {

namespace {

constexpr float kFallbackInterval = 1.0f / 60;

float usableInterval(float seconds) {
    return std::isfinite(seconds) && seconds > 0 && seconds <= 1 ? seconds : kFallbackInterval;
}

// Surface attributes only reach a GL context made after them.
void applySurfaceAttributes(const GLContextAttrs& a) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, a.redBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, a.greenBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, a.blueBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, a.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, a.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, a.stencilBits);
    // SDL wants both a buffer count and a sample count: 4 asks for one buffer with 4 samples,
    // while 0 or a negative count turns both off.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, a.multisamplingCount > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, std::max(0, a.multisamplingCount));
}

// The window's renderer as the options name it; "" and unknown names are gles2.
bool wantsGl(const DesktopOptions& opts) {
    if (opts.renderer == "software") return false;
    // An empty name is the plain default, so it selects gles2 without a warning.
    if (!opts.renderer.empty() && opts.renderer != "gles2")
        ENGINE_WARN("renderer \"%s\" is neither gles2 nor software: using gles2",
                    printable(opts.renderer).c_str());
    return true;
}

// Tries GL first and falls back to software, so null means that both failed or that software was
// asked for and failed. A GL failure goes only to the log; error is left to the software attempt.
std::unique_ptr<FrameRenderer> makeWindow(const DesktopOptions& opts, std::string& error) {
    applySurfaceAttributes(GLContextAttrs::get());
    SdlWindowConfig config;
    config.title = opts.title;
    config.width = opts.width;
    config.height = opts.height;
    if (wantsGl(opts)) {
        std::string why;
        if (auto gl = makeGlWindow(config, &why)) {
            ENGINE_LOG("window: drawing with %s", gl->describe().c_str());
            return gl;
        }
        ENGINE_WARN("no GL context for the window (%s): drawing with the software renderer",
                    why.c_str());
    }
    // The engine's own software rasterizer, unless another SDL driver is named.
    config.driver = opts.renderDriver.empty() ? "software" : opts.renderDriver;
    return makeSoftwareWindow(config, &error);
}

// A window when allowed and possible; the reason is logged when it falls back.
std::unique_ptr<FrameRenderer> makeRenderer(const DesktopOptions& opts) {
    std::string error;
    if (!opts.headless) {
        // SDL counts init calls for each subsystem. This one keeps video up while a window is
        // tried, and the matching quit shuts video down only if no window took a count of its own.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            ENGINE_WARN("no display (%s): rendering off-screen", SDL_GetError());
        } else {
            auto window = makeWindow(opts, error);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);  // the window holds its own reference
            if (window) return window;
            ENGINE_WARN("%s: rendering off-screen", error.c_str());
        }
    }
    // Reached by headless runs, by a missing display and by a failed window alike. A null from
    // here makes create fail, and runDesktop then returns 1.
    auto offscreen = makeSoftwareOffscreen(opts.width, opts.height, &error);
    if (!offscreen) ENGINE_ERROR("cannot render: %s", error.c_str());
    return offscreen;
}

// A file that cannot be opened leaves the stream failed, so ok is false. An empty file gives ok
// true and an empty string, which is why setWindowIcon tests both.
std::string readWhole(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    ok = bool(in) || in.eof();
    return ss.str();
}

}  // namespace

std::unique_ptr<FrameDriver> FrameDriver::create(const DesktopOptions& opts, Application* app) {
    return create(opts, app, nullptr);
}

// Takes over a renderer passed in, or builds one from the options when it is null. Returns null
// for a size that is not positive or when no renderer can be made.
std::unique_ptr<FrameDriver> FrameDriver::create(const DesktopOptions& opts, Application* app,
                                                 std::unique_ptr<FrameRenderer> renderer) {
    if (opts.width <= 0 || opts.height <= 0) {
        ENGINE_ERROR("frame size %dx%d is not usable", opts.width, opts.height);
        return nullptr;
    }
    // Asked before the view exists, so a window can honour them.
    if (app && !renderer) app->initGLContextAttrs();
    std::unique_ptr<FrameDriver> d(new FrameDriver());
    d->renderer_ = renderer ? std::move(renderer) : makeRenderer(opts);
    if (!d->renderer_) return nullptr;
    if (d->renderer_->isWindow() && !opts.windowIcon.empty()) d->setWindowIcon(opts.windowIcon);
    d->app_ = app;
    d->opts_ = opts;
    // Read back from the renderer instead of opts, because a window system may grant another size
    // than the one requested.
    d->frameSize_ = d->renderer_->getWindowSize();
    d->renderer_->setKeepAspect(opts.keepAspect);
    Director::getInstance()->setRenderer(d->renderer_.get());
    // A view made by the host or an earlier run follows this frame.
    if (Director::getInstance()->getOpenGLView()) d->syncView();
    return d;
}

// The pointer is withdrawn only if it is still this driver's, so a renderer set later by someone
// else stays in place. This body runs before renderer_ is destroyed, so the Director is not left
// holding a dead pointer.
FrameDriver::~FrameDriver() {
    Director* dir = Director::getInstance();
    if (dir->getRenderer() == renderer_.get()) dir->setRenderer(nullptr);
}

bool FrameDriver::isWindowed() const { return renderer_->isWindow(); }

// Every failure here is only a warning: the window goes on without the new icon.
void FrameDriver::setWindowIcon(const std::string& path) {
    bool ok = false;
    const std::string bytes = readWhole(path, ok);
    if (!ok || bytes.empty()) {
        ENGINE_WARN("window icon %s: cannot be read; the window keeps its own",
                    printable(path).c_str());
        return;
    }
    std::string why;
    auto img = decodePng(bytes, &why);
    if (!img) {
        ENGINE_WARN("window icon %s: %s; the window keeps its own", printable(path).c_str(),
                    why.c_str());
        return;
    }
    // The surface borrows img's pixels without copying them, so img has to live until the surface
    // is freed. The pitch is in bytes per row: an icon 64 pixels wide has 256.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(img->rgba.data(), img->width, img->height,
                                                        32, img->width * 4, SDL_PIXELFORMAT_RGBA32);
    SDL_Window* w = SDL_GetWindowFromID(renderer_->getWindowId());
    if (!s || !w) {
        ENGINE_WARN("window icon %s: %s; the window keeps its own", printable(path).c_str(),
                    SDL_GetError());
    } else {
        SDL_SetWindowIcon(w, s);  // SDL keeps its own copy
    }
    // Checked apart from the branches above, since the surface can exist although the window was
    // not found.
    if (s) SDL_FreeSurface(s);
}

// Makes a view only when the Director has none, and only then sets the name; the frame size is
// overwritten on each call, whoever made the view.
void FrameDriver::syncView() {
    Director* dir = Director::getInstance();
    if (!dir->getOpenGLView()) {
        auto view = std::make_unique<GLView>();
        view->name = opts_.title;
        dir->setOpenGLView(std::move(view));
    }
    dir->getOpenGLView()->frameSize = frameSize_;
}

// Passes on the application's own answer. The view is synced even after a false, and a driver
// without an application fails before anything runs.
bool FrameDriver::launch() {
    if (!app_) {
        ENGINE_ERROR("launch: no application was given to the frame driver");
        return false;
    }
    bool ok = app_->applicationDidFinishLaunching();
    // The game may have made its own view at its own size; the real frame wins.
    syncView();
    return ok;
}

// A positive fixedDt wins and is not capped, unlike the animation interval: a fixedDt of 2 gives
// steps of 2 s, while an interval of 2 falls back to 1/60 s.
float FrameDriver::fixedFrameTime() const {
    if (std::isfinite(opts_.fixedDt) && opts_.fixedDt > 0) return opts_.fixedDt;
    return usableInterval(Director::getInstance()->getAnimationInterval());
}

// False means the Director is not animating and nothing was stepped; the window loop then leaves
// the frame out of its count.
bool FrameDriver::stepFrame(float dt) {
    Director* dir = Director::getInstance();
    if (!dir->isAnimating()) return false;
    // A bad time still steps the Director, with no time passing, so a NaN cannot spread into the
    // scene's timing.
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    dir->step(dt);
    return true;
}

// Takes a point in frame coordinates. The view is synced first so that it carries the real frame
// size when the Director converts, even if the game has set another since. With keepAspect the
// point is taken through the letterbox before that.
Vec2 FrameDriver::frameToDesign(Vec2 p) {
    syncView();
    Director* dir = Director::getInstance();
    if (opts_.keepAspect) p = throughLetterbox(p, frameSize_, dir->getDesignResolutionSize());
    return dir->convertToDesign(p);
}

// The point must already be in design coordinates: handleEvent converts before calling, and
// cancelTouches passes on stored points that were converted earlier.
void FrameDriver::injectTouch(TouchPhase phase, int id, Vec2 at) {
    EventDispatcher* ed = Director::getInstance()->getEventDispatcher();
    switch (phase) {
        case TouchPhase::Began:
            ed->touchBegan(id, at);
            break;
        case TouchPhase::Moved:
            ed->touchMoved(id, at);
            break;
        case TouchPhase::Ended:
            ed->touchEnded(id, at);
            break;
        case TouchPhase::Cancelled:
            ed->touchCancelled(id, at);
            break;
    }
}

void FrameDriver::cancelTouches() {
    if (mouseDown_) {
        mouseDown_ = false;
        injectTouch(TouchPhase::Cancelled, 0, mouseLast_);
    }
    // The map is emptied before the first cancel is sent, so code that a cancel sets off finds no
    // finger to cancel twice. The clear is needed because a moved-from container has unspecified
    // contents.
    auto fingers = std::move(fingers_);
    fingers_.clear();
    for (auto& [sdlId, f] : fingers) injectTouch(TouchPhase::Cancelled, f.id, f.last);
}

// An app event and a minimise can both arrive for one trip to the background; the flag lets only
// the first through. Touches are cancelled before the application is told, and while the flag is
// set handleEvent starts no new ones.
void FrameDriver::enterBackground() {
    if (background_) return;
    background_ = true;
    cancelTouches();
    if (app_) app_->applicationDidEnterBackground();
}

void FrameDriver::enterForeground() {
    // A window restored from maximised sends the same event: not a return from the background.
    if (!background_) return;
    background_ = false;
    if (app_) app_->applicationWillEnterForeground();
}

// A size that is not positive is ignored and the last usable one stays. The view is synced before
// the application hears of the change, so its callback already sees the new size.
void FrameDriver::resize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    frameSize_ = Size(float(width), float(height));
    syncView();
    if (app_) app_->applicationScreenSizeChanged(width, height);
}

void FrameDriver::drawCaptured() {
    // No copy of the frames is kept: the scene, unchanged since the last step,
    // is drawn once more and that frame is read back.
    Director* dir = Director::getInstance();
    RenderQueue queue;
    dir->buildQueue(queue);
    // Must come before render, since the request applies to the frame drawn next.
    renderer_->captureNextFrame();
    renderer_->render(queue, dir->getDesignResolutionSize(), dir->getClearColor());
}

bool FrameDriver::saveScreenshot(const std::string& path) {
    if (!renderer_->keepsFrames()) drawCaptured();
    return renderer_->saveScreenshot(path);
}

std::optional<Image> FrameDriver::readFrame() {
    if (!renderer_->keepsFrames()) drawCaptured();
    return renderer_->readPixels();
}

// Finds the entry for an SDL finger, or adds one if create is set; null means it is unknown. The
// pointer leads into fingers_, so it must not be used once that entry is erased.
FrameDriver::Finger* FrameDriver::finger(int64_t fingerId, bool create) {
    auto it = fingers_.find(fingerId);
    if (it != fingers_.end()) return &it->second;
    if (!create) return nullptr;
    // Lowest free id from 1 up: 0 is the mouse.
    int id = 1;
    // With ids 1 and 3 held, a new finger gets 2; with none held it gets 1. Ids are therefore
    // reused as soon as a finger lifts.
    auto taken = [&](int n) {
        return std::any_of(fingers_.begin(), fingers_.end(),
                           [&](const auto& kv) { return kv.second.id == n; });
    };
    while (taken(id)) ++id;
    return &(fingers_[fingerId] = Finger{id, Vec2()});
}

bool FrameDriver::pumpEvents() {
    // Without a window SDL's queue is not polled here, and only an earlier quit is reported.
    if (!isWindowed()) return !quit_;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handleEvent(&e);
    return !quit_;
}

// raw must point at an SDL_Event.
void FrameDriver::handleEvent(const void* raw) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    const uint32_t ourWindow = renderer_->getWindowId();
    switch (e.type) {
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            enterBackground();
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            enterForeground();
            break;
        case SDL_KEYDOWN:
            // Auto-repeats of a held key and presses in other windows do not count.
            if (opts_.quitOnEscape && e.key.keysym.sym == SDLK_ESCAPE &&
                e.key.windowID == ourWindow && !e.key.repeat)
                quit_ = true;
            break;
        // SDL sends this when the render device was reset and its textures are lost, so the cached
        // ones must go before the next draw uses them.
        case SDL_RENDER_DEVICE_RESET:
            renderer_->releaseAllTextures();
            break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != ourWindow) break;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MINIMIZED:
                    enterBackground();
                    break;
                // A minimised window may come back by either event; without an earlier
                // enterBackground both do nothing.
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    enterForeground();
                    break;
                // Sent for any change of size, whether by the user or by a call. The data is in
                // window units, the same as mouse positions.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    resize(e.window.data1, e.window.data2);
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    quit_ = true;
                    break;
                default:
                    break;
            }
            break;
        // Mouse events that SDL makes up from fingers are skipped: the fingers come on their own.
        case SDL_MOUSEBUTTONDOWN:
            // mouseDown_ is part of the test so that a second press without a release cannot begin
            // touch 0 twice.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT ||
                e.button.windowID != ourWindow || mouseDown_ || background_)
                break;
            mouseDown_ = true;
            mouseLast_ = frameToDesign(Vec2(float(e.button.x), float(e.button.y)));
            injectTouch(TouchPhase::Began, 0, mouseLast_);
            break;
        case SDL_MOUSEMOTION:
            // Motion without a held button is no touch. cancelTouches also clears the flag, so the
            // rest of a cancelled drag is dropped until a new press.
            if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
            mouseLast_ = frameToDesign(Vec2(float(e.motion.x), float(e.motion.y)));
            injectTouch(TouchPhase::Moved, 0, mouseLast_);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT ||
                !mouseDown_)
                break;
            // Cleared before the touch is sent, so a cancelTouches set off by it does not cancel
            // the same touch as well.
            mouseDown_ = false;
            mouseLast_ = frameToDesign(Vec2(float(e.button.x), float(e.button.y)));
            injectTouch(TouchPhase::Ended, 0, mouseLast_);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            if (background_) break;
            // Finger positions are normalised to the window.
            Vec2 at = frameToDesign(
                Vec2(e.tfinger.x * frameSize_.width, e.tfinger.y * frameSize_.height));
            // Only a finger going down may add an entry. A move or lift whose finger was already
            // cancelled gets null and is dropped.
            Finger* f = finger(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
            if (!f) break;
            f->last = at;
            // Copied out because a lift erases the entry f points to. The erase comes before the
            // Ended touch, so a cancel set off by that touch no longer finds this finger.
            int id = f->id;
            if (e.type == SDL_FINGERDOWN) {
                injectTouch(TouchPhase::Began, id, at);
            } else if (e.type == SDL_FINGERMOTION) {
                injectTouch(TouchPhase::Moved, id, at);
            } else {
                fingers_.erase(e.tfinger.fingerId);
                injectTouch(TouchPhase::Ended, id, at);
            }
            break;
        }
        default:
            break;
    }
}

namespace {

#ifndef __EMSCRIPTEN__
// Steps with the measured time, capped at kMaxFrameStep so that a long pause does not become one
// huge step. opts.frames counts only frames really stepped; 0 or less runs until a quit.
void runWindowLoop(FrameDriver& driver, const DesktopOptions& opts) {
    using Clock = std::chrono::steady_clock;
    Director* dir = Director::getInstance();
    auto last = Clock::now();
    auto next = last;
    int stepped = 0;
    while (driver.pumpEvents()) {
        auto now = Clock::now();
        float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        if (driver.stepFrame(std::min(dt, kMaxFrameStep))) {
            ++stepped;
            if (opts.frames > 0 && stepped >= opts.frames) break;
        }
        // Read anew on each pass, so a change of the animation interval takes effect at the next
        // frame.
        auto interval = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<float>(usableInterval(dir->getAnimationInterval())));
        // The deadline moves on from the previous deadline and not from the wake-up time, so small
        // oversleeps do not add up.
        next += interval;
        now = Clock::now();
        // At 1/60 s, about 16.7 ms, a frame 10 ms late skips the sleep and keeps its deadline, so
        // the next one can make up the time; a frame 20 ms late moves the deadline to now.
        if (next > now) {
            std::this_thread::sleep_until(next);
        } else if (now - next > interval) {
            next = now;  // far behind (a stall): do not rush to catch up
        }
    }
}
#endif

#ifdef __EMSCRIPTEN__
// The browser calls a frame at a time (its animation frames); the loop cannot block.
struct WebLoop {
    std::unique_ptr<FrameDriver> driver;
    double lastMs = 0;
};

void webFrame(void* arg) {
    auto* loop = static_cast<WebLoop*>(arg);
    if (!loop->driver->pumpEvents()) {
        emscripten_cancel_main_loop();
        Director::getInstance()->end();
        return;
    }
    const double now = emscripten_get_now();
    // Milliseconds to seconds: calls 16 ms apart give 0.016. The cap below serves when the browser
    // held back frames for a while.
    const float dt = float((now - loop->lastMs) / 1000.0);
    loop->lastMs = now;
    loop->driver->stepFrame(std::min(dt, kMaxFrameStep));
}
#endif

}  // namespace

// Returns 1 when the driver cannot be made, the application does not launch or the screenshot
// cannot be saved, and 0 otherwise. app must outlive the driver, which keeps a pointer to it.
int runDesktop(Application& app, const DesktopOptions& opts) {
    auto driver = FrameDriver::create(opts, &app);
    if (!driver) return 1;
    if (!driver->launch()) {
        ENGINE_ERROR("the application did not finish launching; quitting");
        return 1;
    }
    if (driver->isWindowed()) {
#ifdef __EMSCRIPTEN__
        // Kept for the page's life; the call does not return (the caller's locals stay).
        auto* loop = new WebLoop{std::move(driver), emscripten_get_now()};
        // A rate of 0 leaves the pacing to the browser's animation frames.
        emscripten_set_main_loop_arg(webFrame, loop, 0, 1);
        return 0;
#else
        runWindowLoop(*driver, opts);
#endif
    } else {
        const int frames = opts.frames > 0 ? opts.frames : kDefaultOffscreenFrames;
        // Read once, so all steps have the same length: 120 frames at 1/60 s make two seconds of
        // game time, however long they take to compute. Here a frame counts even if the Director
        // was not animating.
        const float dt = driver->fixedFrameTime();
        if (!opts.headless) ENGINE_LOG("off-screen: stepping %d frames of %g s", frames, dt);
        for (int i = 0; i < frames; ++i) driver->stepFrame(dt);
    }
    int rc = 0;
    // Must come before end(), because a renderer that keeps no frames has to draw the scene again
    // for the picture.
    if (!opts.screenshotPath.empty() && !driver->saveScreenshot(opts.screenshotPath)) rc = 1;
    Director::getInstance()->end();
    return rc;
}

}  // namespace engine
