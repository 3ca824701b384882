/*
 * Keeps the touch listeners and routes each touch to them. The entries_ list owns the
 * registrations in the order they were made, and byNode_ indexes the ones tied to a node. A new
 * touch is offered front to back, and a listener that returns true keeps it in claimed_; moves and
 * the end then go to claimers only. Handlers may add or remove listeners while they run, so each
 * round works on its own list of references and checks registered_ again before a call.
 */
#include "engine/input/EventDispatcher.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "engine/base/Assert.h"
#include "engine/input/Touch.h"
#include "engine/scene/Node.h"

namespace engine {

EventDispatcher::EventDispatcher() = default;
EventDispatcher::~EventDispatcher() = default;

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListenerTouchOneByOne* l,
                                                             Node* node) {
    if (!l || !node) return;
    // registered_, node_ and entry_ describe a single registration, so a listener can be in the
    // dispatcher only once. Removal clears them, after which the same listener may be added again.
    if (!ENGINE_ASSERT(!l->registered_, "touch listener added twice; clone it instead")) return;
    l->registered_ = true;
    l->node_ = node;
    l->fixedPriority_ = 0;
    auto e = std::make_shared<Entry>();
    e->listener = l;
    // A raw pointer back to the entry, so that removal needs no search. It stays valid when
    // entries_ grows, because the vector holds shared pointers and the Entry itself does not move.
    l->entry_ = e.get();
    byNode_[node].push_back(e.get());
    entries_.push_back(std::move(e));
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListenerTouchOneByOne* l,
                                                        int priority) {
    if (!l) return;
    if (!ENGINE_ASSERT(!l->registered_, "touch listener added twice; clone it instead")) return;
    l->registered_ = true;
    l->node_ = nullptr;
    // Zero is stored as 1, so a fixed listener is either negative (asked before the scene) or
    // positive (asked after it).
    l->fixedPriority_ = priority == 0 ? 1 : priority;
    auto e = std::make_shared<Entry>();
    e->listener = l;
    l->entry_ = e.get();
    entries_.push_back(std::move(e));
}

// Takes the listener out of use at once but leaves the entry in entries_, marked as removed.
// Touches it had claimed are dropped without an ended or cancelled call.
void EventDispatcher::removeEntry(Entry* e) {
    if (!e || e->removed) return;
    e->removed = true;
    EventListenerTouchOneByOne* l = e->listener.get();
    if (l->node_) {
        auto it = byNode_.find(l->node_);
        if (it != byNode_.end()) {
            auto& v = it->second;
            v.erase(std::remove(v.begin(), v.end(), e), v.end());
            // An empty slot must not stay behind: the key is a bare address, which a later node
            // could reuse.
            if (v.empty()) byNode_.erase(it);
        }
    }
    l->registered_ = false;
    l->node_ = nullptr;
    l->entry_ = nullptr;
    l->claimed_.clear();
    // Removed entries are swept in batches: removing a room's listeners one node at a
    // time must not rescan every listener each time.
    if (++removedCount_ > 32 && removedCount_ * 2 > entries_.size()) {
        // With 100 entries the sweep comes at the 51st removal, with 40 at the 33rd. It can free
        // both e and its listener, so neither may be used after this.
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [](const auto& x) { return x->removed; }),
                       entries_.end());
        removedCount_ = 0;
    }
}

void EventDispatcher::removeEventListener(EventListenerTouchOneByOne* l) {
    if (l && l->registered_) removeEntry(static_cast<Entry*>(l->entry_));
}

namespace {
// Visits the node before its children. The child lists are walked in place, so f must not add or
// remove children.
template <class F>
void forSubtree(Node* node, bool recursive, F&& f) {
    f(node);
    if (!recursive) return;
    for (auto& c : node->getChildren()) forSubtree(c.get(), true, f);
}
}  // namespace

void EventDispatcher::removeEventListenersForTarget(Node* node, bool recursive) {
    forSubtree(node, recursive, [&](Node* n) {
        auto it = byNode_.find(n);
        if (it == byNode_.end()) return;
        auto gone = it->second;  // removeEntry edits the list
        // Removing the last entry also erases the node's slot in byNode_, so the iterator is not
        // usable after this loop.
        for (Entry* e : gone) removeEntry(e);
    });
}

// Affects only listeners registered at this moment. A paused listener is offered no new touches,
// but one it has already claimed still brings it moves and the end.
void EventDispatcher::pauseEventListenersForTarget(Node* node, bool recursive) {
    forSubtree(node, recursive, [&](Node* n) {
        auto it = byNode_.find(n);
        if (it != byNode_.end())
            for (Entry* e : it->second) e->listener->paused_ = true;
    });
}

void EventDispatcher::resumeEventListenersForTarget(Node* node, bool recursive) {
    forSubtree(node, recursive, [&](Node* n) {
        auto it = byNode_.find(n);
        if (it != byNode_.end())
            for (Entry* e : it->second) e->listener->paused_ = false;
    });
}

// Resets each listener as well as the lists, since a caller may still hold one and register it
// again. With touches_ emptied, later moves and ends of fingers already down find no touch and do
// nothing.
void EventDispatcher::removeAllEventListeners() {
    for (auto& e : entries_) {
        e->removed = true;
        e->listener->registered_ = false;
        e->listener->node_ = nullptr;
        e->listener->entry_ = nullptr;
        e->listener->claimed_.clear();
    }
    entries_.clear();
    byNode_.clear();
    removedCount_ = 0;
    touches_.clear();
}

// Includes paused and disabled listeners. The pointers are borrowed: take a reference before
// removing any of them.
std::vector<EventListenerTouchOneByOne*> EventDispatcher::getListenersForTarget(
    const Node* node) const {
    std::vector<EventListenerTouchOneByOne*> out;
    auto it = byNode_.find(node);
    if (it != byNode_.end())
        for (Entry* e : it->second) out.push_back(e->listener.get());
    return out;
}

std::vector<EventListenerTouchOneByOne*> EventDispatcher::orderedForBegan() {
    // Draw order of the scene root: later in the walk = drawn in front.
    std::unordered_map<const Node*, size_t> order;
    size_t counter = 0;
    // Children with a negative z-order are drawn before their parent, the rest after it; the early
    // stop relies on children being sorted by z-order. For P with children A (-1), B (0) and C (2)
    // the numbers are A 0, P 1, B 2, C 3, so touches are offered to C, B, P, A.
    std::function<void(Node*)> walk = [&](Node* n) {
        const auto& kids = n->getChildren();
        size_t i = 0;
        for (; i < kids.size() && kids[i]->getLocalZOrder() < 0; ++i) walk(kids[i].get());
        order[n] = counter++;
        for (; i < kids.size(); ++i) walk(kids[i].get());
    };
    // Without a root the map stays empty, and only fixed-priority listeners are asked.
    if (root_) walk(root_);

    struct Item {
        EventListenerTouchOneByOne* l;
        int group;      // 0 negative fixed, 1 scene graph, 2 positive fixed
        long long key;  // ascending within the group
        size_t seq;
    };
    std::vector<Item> items;
    size_t seq = 0;
    for (auto& e : entries_) {
        auto* l = e->listener.get();
        // Registration order, which settles ties such as two listeners on one node: the one added
        // first is asked first.
        ++seq;
        if (e->removed || !l->enabled_ || l->paused_) continue;
        if (l->node_) {
            auto it = order.find(l->node_);
            if (it == order.end()) continue;  // not in the running scene
            // Negated so that an ascending sort puts the node drawn last, the one in front, first.
            items.push_back({l, 1, -static_cast<long long>(it->second), seq});
        } else {
            items.push_back({l, l->fixedPriority_ < 0 ? 0 : 2, l->fixedPriority_, seq});
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.group != b.group) return a.group < b.group;
        if (a.key != b.key) return a.key < b.key;
        return a.seq < b.seq;
    });
    std::vector<EventListenerTouchOneByOne*> out;
    out.reserve(items.size());
    for (auto& i : items) out.push_back(i.l);
    return out;
}

void EventDispatcher::sortFrontFirst(std::vector<Ref<EventListenerTouchOneByOne>>& ls) {
    // Same order as began; claimers that left the scene go last.
    auto order = orderedForBegan();
    auto rank = [&](EventListenerTouchOneByOne* l) {
        auto it = std::find(order.begin(), order.end(), l);
        // A listener missing from the order ranks past the end. That includes paused and disabled
        // ones, and the stable sort leaves them in the order they came.
        return size_t(it - order.begin());
    };
    std::stable_sort(ls.begin(), ls.end(),
                     [&](const auto& a, const auto& b) { return rank(a.get()) < rank(b.get()); });
}

Touch* EventDispatcher::findTouch(int id) const {
    for (auto& t : touches_)
        if (t->getId() == id) return t.get();
    return nullptr;
}

bool EventDispatcher::isTouchActive(int id) const { return findTouch(id) != nullptr; }

void EventDispatcher::touchBegan(int id, Vec2 location) {
    // Only new touches are held back; those already under way still get their moves and end.
    if (!enabled_) return;
    // The id came again without an end. Cancelling the old touch first lets its claimers finish
    // and keeps ids unique in touches_.
    if (findTouch(id)) touchCancelled(id, location);
    Ref<Touch> touch = makeRef<Touch>();
    touch->setTouchInfo(id, location, true);
    touches_.push_back(touch);
    // Hold every listener we are about to ask: handlers may remove any of them.
    std::vector<Ref<EventListenerTouchOneByOne>> listeners;
    for (auto* l : orderedForBegan()) listeners.push_back(l);
    for (auto& l : listeners) {
        // Checked again because a handler earlier in this round may have removed or paused this
        // listener.
        if (!l->registered_ || l->paused_ || !l->onTouchBegan) continue;
        // The handler may take its node out of the scene; this keeps the node alive until the call
        // returns.
        Ref<Node> keepNode(l->node_);
        Event ev;
        ev.setCurrentTarget(l->node_);
        // A handler may replace its own call-back: call a copy so the running closure lives.
        auto call = l->onTouchBegan;
        bool claimed = call(touch, &ev);
        // A handler that removed its own listener gets no claim even if it returns true, and the
        // touch goes on to the listeners behind.
        if (claimed && l->registered_) {
            l->claimed_.push_back(touch);
            if (l->swallow_) break;
        }
        // Stopping the event ends the round even when nobody claimed the touch, whereas swallowing
        // needs a claim.
        if (ev.isStopped()) break;
    }
}

void EventDispatcher::touchMoved(int id, Vec2 location) {
    Touch* t = findTouch(id);
    if (!t) return;
    // Keeps the touch alive if a handler ends it or clears the dispatcher.
    Ref<Touch> touch(t);
    touch->setTouchInfo(id, location, false);
    std::vector<Ref<EventListenerTouchOneByOne>> claimers;
    for (auto& e : entries_)
        if (!e->removed && std::find(e->listener->claimed_.begin(), e->listener->claimed_.end(),
                                     touch) != e->listener->claimed_.end())
            claimers.push_back(e->listener);
    sortFrontFirst(claimers);
    for (auto& l : claimers) {
        if (!l->registered_ || !l->onTouchMoved) continue;
        Ref<Node> keepNode(l->node_);
        Event ev;
        ev.setCurrentTarget(l->node_);
        auto call = l->onTouchMoved;
        call(touch, &ev);
    }
}

void EventDispatcher::finishTouch(int id, Vec2 location, bool cancelled) {
    Touch* t = findTouch(id);
    if (!t) return;
    Ref<Touch> touch(t);
    touch->setTouchInfo(id, location, false);
    // Taken off the list before any handler runs, so isTouchActive() is already false inside them
    // and a handler may start a new touch with the same id.
    touches_.erase(std::find(touches_.begin(), touches_.end(), touch));
    std::vector<Ref<EventListenerTouchOneByOne>> claimers;
    for (auto& e : entries_) {
        auto& c = e->listener->claimed_;
        auto it = std::find(c.begin(), c.end(), touch);
        if (it == c.end()) continue;
        c.erase(it);
        if (!e->removed) claimers.push_back(e->listener);
    }
    sortFrontFirst(claimers);
    for (auto& l : claimers) {
        auto& fn = cancelled ? l->onTouchCancelled : l->onTouchEnded;
        if (!l->registered_ || !fn) continue;
        Ref<Node> keepNode(l->node_);
        Event ev;
        ev.setCurrentTarget(l->node_);
        auto call = fn;
        call(touch, &ev);
    }
}

void EventDispatcher::touchEnded(int id, Vec2 location) { finishTouch(id, location, false); }

void EventDispatcher::touchCancelled(int id, Vec2 location) { finishTouch(id, location, true); }

}  // namespace engine
