/*
 * Creates and copies one-by-one touch listeners; the dispatcher accepts a listener for one
 * registration at a time, so a second node needs a clone.
 */
#include "engine/input/EventListenerTouch.h"

#include "engine/input/Touch.h"

namespace engine {

EventListenerTouchOneByOne::EventListenerTouchOneByOne() = default;
EventListenerTouchOneByOne::~EventListenerTouchOneByOne() = default;

Ref<EventListenerTouchOneByOne> EventListenerTouchOneByOne::create() {
    return Ref<EventListenerTouchOneByOne>(new EventListenerTouchOneByOne());
}

// Copies call-backs and settings only; registration, node, claims and pause are not carried over.
Ref<EventListenerTouchOneByOne> EventListenerTouchOneByOne::clone() const {
    auto l = create();
    l->onTouchBegan = onTouchBegan;
    l->onTouchMoved = onTouchMoved;
    l->onTouchEnded = onTouchEnded;
    l->onTouchCancelled = onTouchCancelled;
    l->swallow_ = swallow_;
    l->enabled_ = enabled_;
    return l;
}

}  // namespace engine
