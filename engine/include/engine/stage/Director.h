// Director: owns the clock, the running scene and the engine services
// (scheduler, action manager, touch dispatcher, renderer).
//
// step(dt) is the one clock: pending scene change, scheduler (per-frame
// updates, timers, actions, timelines), the frame hooks, then the draw.
// replaceScene takes effect at the start of the next step, never in the middle
// of a frame. Services above the scene graph (sound) join the clock through a
// frame hook instead of being named here. It sits above the scene graph, the
// actions and touch input: it makes their services, installs them for every node
// (NodeServices) and hands the dispatcher the running scene.
// Depends on: scene, time, actions, input, render.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/RefCounted.h"
#include "engine/render/RenderQueue.h"

namespace engine {

class Scene;
class Scheduler;
class ActionManager;
class EventDispatcher;

// Only exact fit: each axis stretched on its own (the game is laid out for 854 x 480).
enum class ResolutionPolicy { ExactFit };

// The surface the game draws on: window or off-screen frame.
struct GLView {
    std::string name;
    Size frameSize{854, 480};  // window pixels; the desktop loop keeps it to the real window
};

class Director {
public:
    static Director* getInstance();

    // View and design resolution
    GLView* getOpenGLView() const { return view_.get(); }
    void setOpenGLView(std::unique_ptr<GLView> view) { view_ = std::move(view); }
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    Size getDesignResolutionSize() const { return designSize_; }
    ResolutionPolicy getResolutionPolicy() const { return policy_; }
    // Under exact fit the visible area is the whole design area.
    Size getVisibleSize() const { return designSize_; }
    Vec2 getVisibleOrigin() const { return Vec2(0, 0); }
    Size getWinSize() const { return designSize_; }
    // Window (frame) coordinates, y down, to design space.
    Vec2 convertToDesign(Vec2 framePoint) const;

    void setDisplayStats(bool on) { displayStats_ = on; }
    bool isDisplayStats() const { return displayStats_; }
    void setAnimationInterval(float seconds) { interval_ = seconds; }
    float getAnimationInterval() const { return interval_; }
    // The frame loop: the desktop loop only steps while animating.
    void startAnimation() { animating_ = true; }
    void stopAnimation() { animating_ = false; }
    bool isAnimating() const { return animating_; }

    // Scenes
    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    Scene* getRunningScene() const { return running_.get(); }
    // Ends the running scene (used when the program quits).
    void end();

    // One frame: scene change, scheduler, then draw (when a renderer is set).
    void step(float dt);
    uint64_t getTotalFrames() const { return frames_; }
    // Called by every step after the actions, in order of registration, with the frame's
    // dt. Hooks live for the process: reset() keeps them. A hook added during a step
    // first runs in the next one.
    using FrameHook = std::function<void(float dt)>;
    void addFrameHook(FrameHook hook);
    double getTotalTime() const { return totalTime_; }

    Scheduler* getScheduler() const { return scheduler_.get(); }
    ActionManager* getActionManager() const { return actionManager_.get(); }
    EventDispatcher* getEventDispatcher() const { return dispatcher_.get(); }

    // Rendering: the director builds the queue every frame; the renderer
    // (window or off-screen) turns it into pixels. Null renderer: no drawing.
    void setRenderer(Renderer* r) { renderer_ = r; }
    Renderer* getRenderer() const { return renderer_; }
    const RenderQueue& getLastQueue() const { return queue_; }
    void setClearColor(Color4B c) { clear_ = c; }
    Color4B getClearColor() const { return clear_; }
    // Builds the draw list for the running scene without rasterizing it.
    void buildQueue(RenderQueue& queue);

    // Back to a clean state: no scene, no timers, actions or listeners. For tests.
    void reset();

private:
    Director();
    void applyPendingScene();

    std::unique_ptr<GLView> view_;
    Size designSize_{854, 480};
    ResolutionPolicy policy_ = ResolutionPolicy::ExactFit;
    bool displayStats_ = false;
    float interval_ = 1.0f / 60;
    bool animating_ = true;
    std::vector<FrameHook> frameHooks_;
    Ref<Scene> running_;
    Ref<Scene> next_;
    bool hasNext_ = false;
    uint64_t frames_ = 0;
    double totalTime_ = 0;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<ActionManager> actionManager_;
    std::unique_ptr<EventDispatcher> dispatcher_;
    Renderer* renderer_ = nullptr;
    RenderQueue queue_;
    Color4B clear_{0, 0, 0, 255};
};

}  // namespace engine
