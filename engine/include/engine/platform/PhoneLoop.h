// The phone's frame loop: what the host activity's calls do to the engine.
//
// The host owns the view and the clock; it tells the loop when the surface
// exists and what size it is (pixels), asks for one frame per display
// refresh, forwards touches in surface pixels (y down) and the lifecycle
// (pause, resume). The design area fills the surface exactly (exact fit, no
// bars). Frames are drawn off-screen at the surface size and can be read back
// for the host to show. Everything is called on the host's game thread.
// Depends on: platform (Application, DesktopLoop's FrameDriver), render, scene, input.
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

    // The last frame drawn, RGBA rows top to bottom; nullopt before the first.
    std::optional<Image> readPixels();

private:
    Application& app_;
    std::unique_ptr<FrameDriver> driver_;
    bool launched_ = false;
    bool paused_ = false;
    int64_t lastFrame_ = -1;      // ns; -1: the next frame takes the interval
    std::set<int> down_;          // pointer ids down
    std::map<int, Vec2> lastAt_;  // design point of each, for a cancel
};

}  // namespace engine
