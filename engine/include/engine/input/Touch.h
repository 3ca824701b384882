// A touch: one finger (or the mouse) from press to release, in design space.
// The rest of touch input has its own headers: Event.h, EventListenerTouch.h,
// TouchHitTest.h and EventDispatcher.h.
// Depends on: base.
#pragma once

#include "engine/base/Math.h"
#include "engine/base/RefCounted.h"

namespace engine {

class Touch : public RefCounted {
public:
    int getId() const { return id_; }
    Vec2 getLocation() const { return location_; }  // design space
    Vec2 getPreviousLocation() const { return previous_; }
    Vec2 getStartLocation() const { return start_; }
    Vec2 getDelta() const { return location_ - previous_; }
    // Internal: the dispatcher moves the touch.
    void setTouchInfo(int id, Vec2 location, bool first);

private:
    int id_ = 0;
    Vec2 location_, previous_, start_;
};

}  // namespace engine

// Including this header alone gives the whole of touch input.
#include "engine/input/EventDispatcher.h"
#include "engine/input/TouchHitTest.h"
