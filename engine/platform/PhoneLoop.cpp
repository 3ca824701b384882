/*
 * Runs the application inside a host that owns the surface and calls in for frames, touches,
 * pausing and resuming. A usable surface must come first: useSurface picks a GL or off-screen
 * renderer, builds the FrameDriver and launches the application once, and until then frames and
 * touches are ignored. Later surfaces either keep the driver or replace it without a second
 * launch. While paused, frames and touches are dropped, and the fingers that were down have been
 * cancelled.
 */
#include "engine/platform/PhoneLoop.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/gles/EglContext.h"
#include "engine/platform/Application.h"
#include "engine/platform/FrameRenderer.h"

namespace engine {

PhoneLoop::PhoneLoop(Application& app) : app_(app) {}

PhoneLoop::~PhoneLoop() = default;

bool PhoneLoop::surfaceChanged(int width, int height) { return useSurface(width, height, false); }

bool PhoneLoop::surfaceCreated(int width, int height) { return useSurface(width, height, true); }

// False without a driver as well as for the off-screen renderer.
bool PhoneLoop::drawsWithGl() const {
    return driver_ && driver_->getRenderer().getKind() == FrameRenderer::Kind::Gles2;
}

// Keeps the driver when its renderer still suits the surface, otherwise makes a new one. A GL
// driver is kept across sizes and contexts; an off-screen one only while no context is current and
// the size is unchanged. If making a replacement fails, the old driver stays.
bool PhoneLoop::useSurface(int width, int height, bool newContext) {
    if (width <= 0 || height <= 0) {
        ENGINE_WARN("phone: surface %dx%d is not usable; ignored", width, height);
        return false;
    }
    const bool glNow = currentEglContext() != nullptr;
    if (driver_ && glNow && drawsWithGl()) {
        FrameRenderer& r = driver_->getRenderer();
        // The old context's objects died with it: none may be deleted in the new one.
        if (newContext || r.contextChanged()) r.contextLost();
        r.setSurfaceSize(width, height);
        Size now = driver_->getFrameSize();
        if (int(now.width) != width || int(now.height) != height) driver_->resize(width, height);
        return true;
    }
    if (driver_ && !glNow && !drawsWithGl()) {
        Size now = driver_->getFrameSize();
        if (int(now.width) == width && int(now.height) == height) return true;
    }
    // Surface attributes are asked before any renderer is made for the surface.
    app_.initGLContextAttrs();
    std::unique_ptr<FrameRenderer> renderer;
    if (glNow) {
        std::string error;
        renderer = makeGlOnCurrentContext(width, height, &error);
        if (renderer) {
            ENGINE_LOG("phone: drawing with %s", renderer->describe().c_str());
        } else {
            ENGINE_WARN("phone: cannot draw into the current GL context (%s): drawing off-screen",
                        error.c_str());
        }
    }
    // Reached without a GL context, or when one could not be used.
    if (!renderer) {
        std::string error;
        renderer = makeSoftwareOffscreen(width, height, &error);
        if (!renderer) {
            ENGINE_ERROR("phone: cannot render: %s", error.c_str());
            return false;
        }
    }
    DesktopOptions opts;
    opts.headless = true;  // the host shows the frames; no window of our own
    opts.width = width;
    opts.height = height;
    opts.keepAspect = false;  // the phone keeps the exact fit
    opts.quitOnEscape = false;
    // The new surface is made before the old one goes, so the Director always has one.
    auto next = FrameDriver::create(opts, &app_, std::move(renderer));
    if (!next) return false;
    driver_ = std::move(next);
    if (!launched_) {
        // Set before launch() runs, so a launch that fails is not tried again on the next surface.
        launched_ = true;
        if (!driver_->launch()) {
            ENGINE_ERROR("phone: the application did not finish launching");
            return false;
        }
    } else {
        driver_->resize(width, height);
    }
    return true;
}

// now is in nanoseconds: 16,000,000 after the last frame gives a step of 0.016 s, capped at
// kMaxFrameStep. The first frame, the first after resume() and one whose clock ran backwards take
// the fixed step.
bool PhoneLoop::frame(int64_t now) {
    if (!driver_ || !launched_ || paused_) return false;
    float dt = driver_->fixedFrameTime();
    if (lastFrame_ >= 0 && now >= lastFrame_)
        dt = std::min(float(double(now - lastFrame_) / 1e9), kMaxFrameStep);
    lastFrame_ = now;
    return driver_->stepFrame(dt);
}

void PhoneLoop::touch(TouchPhase phase, int id, float x, float y) {
    if (!driver_ || !launched_ || paused_) return;
    Vec2 at = driver_->frameToDesign(Vec2(x, y));
    bool isDown = down_.count(id) != 0;
    switch (phase) {
        case TouchPhase::Began:
            if (isDown) return;  // a second began for the same finger: keep the first
            down_.insert(id);
            break;
        case TouchPhase::Moved:
            if (!isDown) return;
            break;
        case TouchPhase::Ended:
        case TouchPhase::Cancelled:
            // An end without a known beginning is dropped, including one for a finger that pause()
            // already cancelled.
            if (!isDown) return;
            down_.erase(id);
            lastAt_.erase(id);
            driver_->injectTouch(phase, id, at);
            return;
    }
    // Kept in design coordinates, so pause() can cancel the finger where it was last seen.
    lastAt_[id] = at;
    driver_->injectTouch(phase, id, at);
}

void PhoneLoop::pause() {
    if (paused_ || !launched_) return;
    paused_ = true;
    // Taken out first, so the set is already empty while the cancellations are delivered.
    auto down = std::move(down_);
    down_.clear();
    // Sent straight to the driver, because touch() ignores everything once paused_ is set.
    for (int id : down) driver_->injectTouch(TouchPhase::Cancelled, id, lastAt_[id]);
    lastAt_.clear();
    app_.applicationDidEnterBackground();
}

void PhoneLoop::resume() {
    if (!paused_) return;
    paused_ = false;
    lastFrame_ = -1;  // the time away is not one long frame
    app_.applicationWillEnterForeground();
}

std::optional<Image> PhoneLoop::readPixels() {
    if (!driver_) return std::nullopt;
    return driver_->readFrame();
}

}  // namespace engine
