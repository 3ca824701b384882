// A one-by-one touch listener: `onTouchBegan` claims the touch by returning
// true; moved, ended and cancelled then go to the claimers only. A swallowing
// claim keeps the touch from listeners below.
// Depends on: base, input (Event; Touch is only named).
#pragma once

#include <functional>
#include <vector>

#include "engine/base/RefCounted.h"
#include "engine/input/Event.h"

namespace engine {

class Node;
class Touch;

class EventListenerTouchOneByOne : public RefCounted {
public:
    static Ref<EventListenerTouchOneByOne> create();
    // A fresh listener with the same call-backs and swallowing, not attached.
    Ref<EventListenerTouchOneByOne> clone() const;

    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

    void setSwallowTouches(bool s) { swallow_ = s; }
    bool isSwallowTouches() const { return swallow_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    bool isPaused() const { return paused_; }
    void setPaused(bool p) { paused_ = p; }
    Node* getAssociatedNode() const { return node_; }
    int getFixedPriority() const { return fixedPriority_; }
    bool isRegistered() const { return registered_; }

private:
    friend class EventDispatcher;
    EventListenerTouchOneByOne();
    ~EventListenerTouchOneByOne() override;  // out of line: Touch is only named here
    bool swallow_ = false;
    bool enabled_ = true;
    bool paused_ = false;
    bool registered_ = false;
    Node* node_ = nullptr;
    int fixedPriority_ = 0;  // 0 = scene-graph priority
    void* entry_ = nullptr;  // the dispatcher's record of this listener while registered
    std::vector<Ref<Touch>> claimed_;
};

}  // namespace engine
