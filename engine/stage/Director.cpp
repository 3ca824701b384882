#include "engine/stage/Director.h"

#include "engine/actions/ActionManager.h"
#include "engine/input/EventDispatcher.h"
#include "engine/scene/NodeServices.h"
#include "engine/stage/Scene.h"
#include "engine/time/Scheduler.h"

namespace engine {

Director* Director::getInstance() {
    // Never destroyed: nodes released during static destruction still reach it.
    static Director* d = new Director();
    return d;
}

Director::Director()
    : scheduler_(std::make_unique<Scheduler>()),
      actionManager_(std::make_unique<ActionManager>()),
      dispatcher_(std::make_unique<EventDispatcher>()) {
    // Nodes sit below the action manager and the dispatcher and reach them only
    // through these; the Director lives for the process, so they never dangle.
    installNodeServices({scheduler_.get(), actionManager_.get(), dispatcher_.get()});
}

void Director::setDesignResolutionSize(float w, float h, ResolutionPolicy policy) {
    designSize_ = Size(w, h);
    policy_ = policy;
}

Vec2 Director::convertToDesign(Vec2 p) const {
    Size frame = view_ ? view_->frameSize : designSize_;
    if (frame.width <= 0 || frame.height <= 0) return p;
    // Exact fit: each axis stretched on its own.
    return Vec2(p.x * designSize_.width / frame.width,
                designSize_.height - p.y * designSize_.height / frame.height);
}

void Director::addFrameHook(FrameHook hook) {
    if (hook) frameHooks_.push_back(std::move(hook));
}

void Director::runWithScene(Scene* scene) {
    if (running_) {
        replaceScene(scene);
        return;
    }
    next_ = scene;
    hasNext_ = true;
    applyPendingScene();
}

void Director::replaceScene(Scene* scene) {
    next_ = scene;
    hasNext_ = true;
}

void Director::applyPendingScene() {
    if (!hasNext_) return;
    hasNext_ = false;
    Ref<Scene> old = running_;
    Ref<Scene> next = next_;
    next_.reset();
    if (old) {
        old->onExit();
        old->cleanup();
    }
    running_ = next;
    dispatcher_->setSceneRoot(running_.get());
    if (running_) running_->onEnter();
}

void Director::end() {
    next_.reset();
    hasNext_ = true;
    applyPendingScene();
}

void Director::step(float dt) {
    applyPendingScene();
    // Actions run as part of the scheduler's frame, after per-frame updates.
    scheduler_->update(dt);
    actionManager_->update(dt * scheduler_->getTimeScale());
    for (size_t i = 0, n = frameHooks_.size(); i < n; ++i) {
        FrameHook hook = frameHooks_[i];  // a hook may add hooks
        hook(dt);
    }
    ++frames_;
    totalTime_ += dt;
    buildQueue(queue_);
    if (renderer_) renderer_->render(queue_, designSize_, clear_);
}

void Director::buildQueue(RenderQueue& queue) {
    queue.clear();
    if (running_) running_->visit(queue, AffineTransform::identity(), 255);
}

void Director::reset() {
    next_.reset();
    hasNext_ = true;
    applyPendingScene();
    actionManager_->removeAllActions();
    actionManager_->update(0);
    scheduler_->unscheduleAll();
    scheduler_->update(0);
    dispatcher_->removeAllEventListeners();
    scheduler_->setTimeScale(1.0f);
    animating_ = true;
    frames_ = 0;
    totalTime_ = 0;
    queue_.clear();
}

}  // namespace engine
