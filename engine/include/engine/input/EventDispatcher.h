// The touch dispatcher: finds the listeners a touch goes to.
//
// A listener is attached to a node (scene-graph priority: the front-most
// node in draw order is asked first) or given a fixed priority. Visibility is
// not looked at: handlers decide. Listeners of nodes that are not in the
// running scene, or paused, are skipped.
// Depends on: base, input (Touch, EventListenerTouch), scene (Node, the running scene).
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/RefCounted.h"
#include "engine/input/EventListenerTouch.h"

namespace engine {

class Node;
class Touch;

class EventDispatcher {
public:
    EventDispatcher();
    ~EventDispatcher();  // out of line: Touch is only named here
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
