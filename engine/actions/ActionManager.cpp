#include "engine/actions/ActionManager.h"

#include <algorithm>

namespace engine {

ActionManager::Element* ActionManager::find(const Node* target) const {
    for (auto& e : elements_)
        if (!e->removed && e->target.get() == target) return e.get();
    return nullptr;
}

void ActionManager::compact() {
    if (updating_) return;
    // Dropping an element may release the last reference to a node, whose destructor
    // comes back here: take the dead ones out first, let them go after.
    std::vector<std::shared_ptr<Element>> dead;
    for (auto& e : elements_)
        if (e->removed) dead.push_back(e);
    if (dead.empty()) return;
    elements_.erase(std::remove_if(elements_.begin(), elements_.end(),
                                   [](const auto& e) { return e->removed; }),
                    elements_.end());
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    compact();
    Element* e = find(target);
    if (!e) {
        auto el = std::make_shared<Element>();
        el->target = target;
        el->paused = paused;
        elements_.push_back(el);
        e = el.get();
    }
    e->actions.push_back(action);
    action->startWithTarget(target);
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    for (auto& e : elements_) {
        auto it = std::find(e->actions.begin(), e->actions.end(), action);
        if (it == e->actions.end()) continue;
        Ref<Action> keep = *it;
        e->actions.erase(it);
        keep->stop();
        if (e->actions.empty()) e->removed = true;
        return;
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    Element* e = find(target);
    if (!e) return;
    auto actions = std::move(e->actions);
    e->actions.clear();
    e->removed = true;
    for (auto& a : actions) a->stop();
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    Element* e = find(target);
    if (!e) return;
    for (auto& a : e->actions)
        if (a->getTag() == tag) {
            removeAction(Ref<Action>(a));
            return;
        }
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

void ActionManager::pauseTarget(Node* target) {
    if (Element* e = find(target)) e->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    if (Element* e = find(target)) e->paused = false;
}

void ActionManager::removeAllActions() {
    auto els = elements_;
    for (auto& e : els)
        if (!e->removed) removeAllActionsFromTarget(e->target);
}

void ActionManager::update(float dt) {
    updating_ = true;
    auto snapshot = elements_;
    for (auto& e : snapshot) {
        if (e->removed || e->paused) continue;
        Ref<Node> keep = e->target;
        auto actions = e->actions;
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
        if (e->actions.empty()) e->removed = true;
    }
    updating_ = false;
    // Drop finished elements; this releases targets that only actions kept alive.
    compact();
}

}  // namespace engine
