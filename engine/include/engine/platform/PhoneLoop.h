// The phone's frame loop: what the host activity's calls do to the engine.
//
// The host owns the view and the clock; it tells the loop when the surface
// exists and what size it is (pixels), asks for one frame per display
// refresh, forwards touches in surface pixels (y down) and the lifecycle
// (pause, resume). The design area fills the surface exactly (exact fit, no
// bars). Everything is called on the host's game thread.
//
// Where frames go is decided at each surfaceCreated/surfaceChanged:
// - An EGL context current on the calling thread (a GLSurfaceView renderer
//   thread inside onSurfaceCreated/onSurfaceChanged): every frame is drawn
//   with GL ES 2 into that context's default framebuffer (the window surface
//   bound with it) at the size given. The host keeps that context and surface
//   current on the same thread for every later call that draws (frame,
//   readPixels) and swaps after frame() returns; the loop never makes a
//   context current, swaps or destroys one.
// - No context current: frames are drawn off-screen in software at the
//   surface size, for the host to read back and show.
// A context that is not the one the loop drew into (a new one after the old
// was lost) is found at surfaceCreated, or at surfaceChanged, and every GL
// object, textures included, is made again in it; the old context's objects
// are forgotten, never deleted. surfaceCreated says so outright: the host
// calls it whenever its context is new (GLSurfaceView's onSurfaceCreated).
// Depends on: platform (Application, DesktopLoop's FrameDriver, FrameRenderer), gles (EGL),
// render, scene, input.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "engine/io/ImageCodec.h"
#include "engine/platform/DesktopLoop.h"

namespace engine {

class PhoneLoop {
public:
    explicit PhoneLoop(Application& app);
    ~PhoneLoop();
    PhoneLoop(const PhoneLoop&) = delete;
    PhoneLoop& operator=(const PhoneLoop&) = delete;

    // The surface exists or has a new size. The first usable one launches the
    // application (surface attributes asked first); later ones only resize.
    // False (logged) for an unusable size or when launch fails.
    bool surfaceChanged(int width, int height);
    // As surfaceChanged, for a surface whose context is new (or the first):
    // nothing drawn into an earlier context is used again.
    bool surfaceCreated(int width, int height);
    // True while frames go to the host's GL context.
    bool drawsWithGl() const;
    bool isLaunched() const { return launched_; }

    // One frame at the host's frame time (nanoseconds, any monotonic origin,
    // e.g. Choreographer's). The step is the time since the previous frame,
    // clamped to kMaxFrameStep; the first one, and the first after a resume,
    // is the animation interval. True when the game stepped (launched, in the
    // foreground and animating).
    bool frame(int64_t frameTimeNanos);

    // A touch at a surface pixel (y down). Pointer ids are the host's; moves,
    // ends and cancels of an id that is not down are ignored, as is anything
    // before launch or while paused.
    void touch(TouchPhase phase, int pointerId, float x, float y);

    // Background and foreground, paired: touches that are down are cancelled
    // first; the application's hooks stop and start the frame loop.
    void pause();
    void resume();
    bool isPaused() const { return paused_; }

    // The frame on show, RGBA rows top to bottom; nullopt before the first.
    // With GL, the scene (unchanged since the last frame) is drawn once more
    // into the context's framebuffer and read back with glReadPixels; the
    // host's next swap shows the same picture.
    std::optional<Image> readPixels();

private:
    bool useSurface(int width, int height, bool newContext);

    Application& app_;
    std::unique_ptr<FrameDriver> driver_;
    bool launched_ = false;
    bool paused_ = false;
    int64_t lastFrame_ = -1;      // ns; -1: the next frame takes the interval
    std::set<int> down_;          // pointer ids down
    std::map<int, Vec2> lastAt_;  // design point of each, for a cancel
};

}  // namespace engine
