// The touch dispatcher: finds the listeners a touch goes to.
//
// A listener is attached to a node (scene-graph priority: the front-most
// node in draw order is asked first) or given a fixed priority. Visibility is
// not looked at: handlers decide. Listeners of nodes that are not in the
// running scene (the root the Director hands it), or paused, are skipped. Nodes
// reach it as their clean-up hook, which drops their listeners.
// Depends on: base, input (Touch, EventListenerTouch), scene (Node, NodeServices).
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/RefCounted.h"
#include "engine/input/EventListenerTouch.h"
#include "engine/scene/NodeServices.h"

namespace engine {

class Node;
class Touch;

class EventDispatcher final : public NodeCleanupHook {
public:
    EventDispatcher();
    ~EventDispatcher();  // out of line: Touch is only named here
    // The tree whose nodes' listeners are asked (the running scene; borrowed, null for
    // none). The Director sets it whenever the running scene changes.
    void setSceneRoot(Node* root) { root_ = root; }
    // Attaches to a node; the node's destructor or clean-up removes it.
    void addEventListenerWithSceneGraphPriority(EventListenerTouchOneByOne* listener, Node* node);
    // Fixed priority: negative values before all scene-graph listeners, positive after.
    void addEventListenerWithFixedPriority(EventListenerTouchOneByOne* listener, int priority);
    void removeEventListener(EventListenerTouchOneByOne* listener);
    void removeEventListenersForTarget(Node* node, bool recursive = false);
    // A node cleaned up or destroyed loses its listeners.
    void nodeCleanedUp(Node* node) override { removeEventListenersForTarget(node); }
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
    Node* root_ = nullptr;
    bool enabled_ = true;
};

}  // namespace engine
