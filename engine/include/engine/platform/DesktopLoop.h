// The desktop frame loop and its building blocks.
//
// FrameDriver is the one place that decides where frames go: a resizable
// window when not headless and a window can be opened, otherwise an
// off-screen surface (logged when it was a fall-back). A window draws with
// the GL ES 2 renderer unless the software one is asked for, and with the
// software one (said once on stderr) when no GL context can be had; off-screen
// is always the software renderer. It installs its
// renderer in the Director, turns window events into touches and lifecycle
// hooks, and steps frames. runDesktop() is the whole desktop program loop on
// top of it; a headless driver (--play) uses FrameDriver directly with a
// fixed 1/60 s step, injected touches and screenshots.
// Main thread only.
// Depends on: platform (Application, FrameRenderer), render, gles, stage (Director), input, SDL2.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/base/Math.h"
#include "engine/io/ImageCodec.h"
#include "engine/platform/FrameRenderer.h"

namespace engine {

class Application;

// When off-screen and no frame count is given, this many frames are stepped.
inline constexpr int kDefaultOffscreenFrames = 60;
// Longest real-time step the window loop feeds (after a stall or a debugger stop).
inline constexpr float kMaxFrameStep = 0.1f;

struct DesktopOptions {
    // Render off-screen even when a display is there.
    bool headless = false;
    // Window size in points, or the off-screen size in pixels.
    int width = 854;
    int height = 480;
    // Stop after this many stepped frames; 0: until quit in a window,
    // kDefaultOffscreenFrames off-screen.
    int frames = 0;
    // PNG of the last frame, written when the loop ends; "" for none.
    std::string screenshotPath;
    // The off-screen step in seconds; 0 = the Director's animation interval.
    float fixedDt = 0;
    std::string title = "Ten Rooms";
    // SDL render driver for a software-rendered window ("opengl", "software");
    // "" = SDL's software driver.
    std::string renderDriver;
    // The window's renderer: "gles2", "software", or "" for the default (gles2).
    // Off-screen frames are always the software renderer's.
    std::string renderer;
    // PNG shown as the window's icon; "" for none. A file that cannot be read
    // or decoded is logged and the window keeps the system's icon.
    std::string windowIcon;
    // A window of another shape shows the design picture whole, with black
    // bars, and maps the pointer through them; false stretches it (exact fit).
    bool keepAspect = true;
    // Escape leaves the program, as closing the window does.
    bool quitOnEscape = true;
};

enum class TouchPhase { Began, Moved, Ended, Cancelled };

class FrameDriver {
public:
    // Asks `app` (when given) for its surface attributes, then makes the
    // renderer and installs it in the Director. Null (logged) only when not
    // even an off-screen surface can be made or the options are unusable.
    static std::unique_ptr<FrameDriver> create(const DesktopOptions& opts,
                                               Application* app = nullptr);
    // The same with a renderer made by the caller (the phone's, in the host's
    // context); opts' size is the frame size and only its loop options apply.
    static std::unique_ptr<FrameDriver> create(const DesktopOptions& opts, Application* app,
                                               std::unique_ptr<FrameRenderer> renderer);
    // Takes the renderer out of the Director; the scene is left as it is.
    ~FrameDriver();
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    bool isWindowed() const;
    FrameRenderer& getRenderer() const { return *renderer_; }

    // applicationDidFinishLaunching of the app given to create(), then gives
    // the Director a view of the frame size (making one when the app did not).
    bool launch();

    // One frame of dt seconds, when the Director is animating. True when it stepped.
    bool stepFrame(float dt);
    // The off-screen step: opts.fixedDt, else the Director's interval (1/60 s if unusable).
    float fixedFrameTime() const;

    // Handles the pending SDL events (window mode; a no-op off-screen).
    // False once quitting was asked for (window closed, SIGINT).
    bool pumpEvents();
    bool isQuitRequested() const { return quit_; }

    // A touch in design space, as a finger or the mouse would give it (mouse = id 0).
    void injectTouch(TouchPhase phase, int id, Vec2 designPoint);
    // Frame point (points, y down) to design space, through the bars when the
    // window keeps the picture's shape.
    Vec2 frameToDesign(Vec2 framePoint);

    // Lifecycle hooks, paired: background only from the foreground and back.
    // Going to the background cancels touches that are down.
    void enterBackground();
    void enterForeground();
    bool isInBackground() const { return background_; }
    // New frame size in points: the view follows and the app is told.
    void resize(int width, int height);
    Size getFrameSize() const { return frameSize_; }

    bool saveScreenshot(const std::string& path);
    // The frame on show. A renderer that keeps no frames (a window, the
    // host's GL surface) draws the scene, unchanged since the last step, once
    // more and reads that back; nullopt (logged) when it cannot.
    std::optional<Image> readFrame();

private:
    FrameDriver() = default;
    void setWindowIcon(const std::string& path);
    void drawCaptured();
    void syncView();
    void handleEvent(const void* sdlEvent);
    void cancelTouches();
    struct Finger {
        int id = 0;
        Vec2 last;  // design space, for a cancel
    };
    Finger* finger(int64_t fingerId, bool create);

    std::unique_ptr<FrameRenderer> renderer_;
    Application* app_ = nullptr;
    DesktopOptions opts_;
    Size frameSize_;
    bool quit_ = false;
    bool background_ = false;
    bool mouseDown_ = false;
    Vec2 mouseLast_;                     // design space
    std::map<int64_t, Finger> fingers_;  // SDL finger id -> touch id 1, 2, ...
};

// The desktop program: create (window or off-screen), surface attributes,
// launch, then the frame loop. In a window: events to touches and lifecycle
// hooks, real time clamped to kMaxFrameStep, sleeping to the animation
// interval, until quit or `frames`. Off-screen: `frames` fixed steps, no
// sleeping. Then the screenshot, if asked for, and the running scene ends.
// Returns 0, or 1 when the renderer, launch or the screenshot failed.
int runDesktop(Application& app, const DesktopOptions& opts);

}  // namespace engine
