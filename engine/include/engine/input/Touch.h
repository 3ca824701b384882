// Touch input: a touch, one-by-one touch listeners and the dispatcher.
//
// A listener is attached to a node (scene-graph priority: the front-most
// node in draw order is asked first) or given a fixed priority. `onTouchBegan`
// claims the touch by returning true; moved, ended and cancelled then go to
// the claimers only. A swallowing claim keeps the touch from listeners below.
// Visibility is not looked at: handlers decide. Listeners of nodes that are
// not in the running scene, or paused, are skipped.
// Depends on: base, scene (Node).
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/RefCounted.h"

namespace engine {

class Node;
class Event;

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

// The event a handler receives; lets it see which node it is attached to.
class Event {
public:
    Node* getCurrentTarget() const { return currentTarget_; }
    void stopPropagation() { stopped_ = true; }
    bool isStopped() const { return stopped_; }
    void setCurrentTarget(Node* n) { currentTarget_ = n; }

private:
    Node* currentTarget_ = nullptr;
    bool stopped_ = false;
};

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
    EventListenerTouchOneByOne() = default;
    bool swallow_ = false;
    bool enabled_ = true;
    bool paused_ = false;
    bool registered_ = false;
    Node* node_ = nullptr;
    int fixedPriority_ = 0;  // 0 = scene-graph priority
    void* entry_ = nullptr;  // the dispatcher's record of this listener while registered
    std::vector<Ref<Touch>> claimed_;
};

// Whether the touch lies inside the node's rectangle (0, 0, content size) in node
// space: the hit test every screen's touch handlers share. Visibility is not looked at.
bool isTouchInside(const Node* node, const Touch* touch);

class EventDispatcher {
public:
    // Attaches to a node; the node's destructor or clean-up removes it.
    void addEventListenerWithSceneGraphPriority(EventListenerTouchOneByOne* listener, Node* node);
    // Fixed priority: negative values before all scene-graph listeners, positive after.
    void addEventListenerWithFixedPriority(EventListenerTouchOneByOne* listener, int priority);
    void removeEventListener(EventListenerTouchOneByOne* listener);
    void removeEventListenersForTarget(Node* node, bool recursive = false);
    void pauseEventListenersForTarget(Node* node, bool recursive = false);
    void resumeEventListenersForTarget(Node* node, bool recursive = false);
    void removeAllEventListeners();
    std::vector<EventListenerTouchOneByOne*> getListenersForTarget(const Node* node) const;
    void setEnabled(bool e) { enabled_ = e; }
    bool isEnabled() const { return enabled_; }

    // Feed raw input (design-space coordinates). One id per finger; the mouse is id 0.
    void touchBegan(int id, Vec2 location);
    void touchMoved(int id, Vec2 location);
    void touchEnded(int id, Vec2 location);
    void touchCancelled(int id, Vec2 location);
    bool isTouchActive(int id) const;

private:
    struct Entry {
        Ref<EventListenerTouchOneByOne> listener;
        bool removed = false;
    };
    std::vector<EventListenerTouchOneByOne*> orderedForBegan();
    void finishTouch(int id, Vec2 location, bool cancelled);
    void sortFrontFirst(std::vector<Ref<EventListenerTouchOneByOne>>& listeners);
    Touch* findTouch(int id) const;

    void removeEntry(Entry* entry);

    std::vector<std::shared_ptr<Entry>> entries_;
    // Listeners by node, so per-node removal, pausing and look-up don't scan them all.
    std::unordered_map<const Node*, std::vector<Entry*>> byNode_;
    size_t removedCount_ = 0;
    std::vector<Ref<Touch>> touches_;
    bool enabled_ = true;
};

}  // namespace engine
