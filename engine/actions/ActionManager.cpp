/*
 * Keeps the running actions grouped by target node: an element holds one target and its actions,
 * and index_ maps a target to its live element. update steps the actions and drops the finished
 * ones. Removal only marks an element dead and unlists it; compact erases it later, and refuses to
 * while update is walking the list. A step or stop can therefore add or remove actions without
 * moving the elements still to be visited.
 */
#include "engine/actions/ActionManager.h"

#include <algorithm>

namespace engine {

ActionManager::Element* ActionManager::find(const Node* target) const {
    Element* const* e = index_.find(target);
    return e ? *e : nullptr;
}

void ActionManager::retire(Element* e) {
    if (e->removed) return;
    e->removed = true;
    ++dead_;
    // The entry goes only if it still points at this element, so another element for the same
    // target would keep its place.
    Element** live = index_.find(e->target.get());
    if (live && *live == e) index_.erase(e->target.get());
}

void ActionManager::compact(bool force) {
    if (updating_ || dead_ == 0) return;
    // Unforced, the sweep waits until half the elements are dead: of 10, 4 dead does nothing (8 <
    // 10) and 5 dead sweeps.
    if (!force && dead_ * 2 < elements_.size()) return;
    // Dropping an element may release the last reference to a node, whose destructor
    // comes back here: take the dead ones out first, let them go after.
    std::vector<std::shared_ptr<Element>> dead;
    dead.reserve(dead_);
    auto live = std::stable_partition(elements_.begin(), elements_.end(),
                                      [](const auto& e) { return !e->removed; });
    std::move(live, elements_.end(), std::back_inserter(dead));
    elements_.erase(live, elements_.end());
    // Reset before `dead` is destroyed, so a destructor coming back here finds list and count in
    // agreement.
    dead_ = 0;
}

void ActionManager::addAction(Action* action, Node* target) {
    if (!action || !target) return;
    compact(false);
    Element* e = find(target);
    if (!e) {
        auto el = std::make_shared<Element>();
        el->target = target;
        e = el.get();
        elements_.push_back(std::move(el));
        index_[target] = e;
    }
    e->actions.push_back(action);
    // Started last, so a start that removes the action again finds it in the list.
    action->startWithTarget(target);
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    Element* e = find(action->getTarget());
    auto drop = [&](Element* el) {
        auto it = std::find(el->actions.begin(), el->actions.end(), action);
        if (it == el->actions.end()) return false;
        // The list may hold the last reference, and stop still has to run after the erase.
        Ref<Action> keep = *it;
        el->actions.erase(it);
        keep->stop();
        if (el->actions.empty()) retire(el);
        return true;
    };
    if (e && drop(e)) return;
    // Not where its target says: look everywhere.
    for (size_t i = 0; i < elements_.size(); ++i) {
        std::shared_ptr<Element> el = elements_[i];
        if (!el->removed && el.get() != e && drop(el.get())) return;
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    Element* e = find(target);
    if (!e) return;
    // Emptied and retired before any stop runs: a stop that adds an action to this target gets a
    // fresh element.
    auto actions = std::move(e->actions);
    e->actions.clear();
    retire(e);
    for (auto& a : actions) a->stop();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    Element* e = find(target);
    if (!e) return nullptr;
    for (auto& a : e->actions)
        if (a->getTag() == tag) return a.get();
    return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    Element* e = find(target);
    return e ? e->actions.size() : 0;
}

void ActionManager::removeAllActions() {
    // A copy, since a stop may add elements or trigger a sweep; elements added meanwhile are not
    // visited.
    auto els = elements_;
    for (auto& e : els)
        if (!e->removed) removeAllActionsFromTarget(e->target);
}

void ActionManager::update(float dt) {
    updating_ = true;
    // Elements added by a step wait for the next frame; none is erased while updating.
    const size_t n = elements_.size();
    std::vector<Ref<Action>> actions;
    for (size_t i = 0; i < n; ++i) {
        std::shared_ptr<Element> e = elements_[i];
        if (e->removed || !e->target->isRunning()) continue;
        Ref<Node> keep = e->target;
        // A step may change the element's list, so walk a copy; actions it adds here get their
        // first step next frame.
        actions.assign(e->actions.begin(), e->actions.end());
        for (auto& a : actions) {
            if (e->removed) break;
            // Skip actions removed by an earlier call-back this frame.
            if (std::find(e->actions.begin(), e->actions.end(), a) == e->actions.end()) continue;
            if (!a->isDone()) a->step(dt);
            if (e->removed) break;
            if (a->isDone()) {
                auto it = std::find(e->actions.begin(), e->actions.end(), a);
                if (it != e->actions.end()) {
                    e->actions.erase(it);
                    a->stop();
                }
            }
        }
        if (e->actions.empty()) retire(e.get());
    }
    // Released while updating_ is still set, so an action's destructor that comes back here cannot
    // start a sweep.
    actions.clear();
    updating_ = false;
    // Drop finished elements; this releases targets that only actions kept alive.
    compact(true);
}

}  // namespace engine
