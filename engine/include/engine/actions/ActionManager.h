// ActionManager: steps every running action once per frame. A target is
// retained while it has actions; actions may stop themselves, other actions
// or remove their own target from inside a step.
// Depends on: base, scene (Node), actions.
#pragma once

#include <memory>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/base/PtrMap.h"
#include "engine/scene/Node.h"

namespace engine {

class ActionManager {
public:
    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeAllActionsFromTarget(Node* target);
    void removeActionByTag(int tag, Node* target);
    Action* getActionByTag(int tag, const Node* target) const;
    size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    // As Scheduler::prefetchTarget.
    void prefetchTarget(const Node* target) const { index_.prefetch(target); }
    void removeAllActions();
    void update(float dt);

private:
    struct Element {
        Ref<Node> target;
        std::vector<Ref<Action>> actions;
        bool paused = false;
        bool removed = false;
    };
    Element* find(const Node* target) const;
    // Marks an element finished and forgets it in the index; compact drops it.
    void retire(Element* e);
    // Drops finished elements (releasing their targets) unless a frame is stepping
    // them; `force` false waits until they are a good share of the list, so many
    // removals in a row stay linear.
    void compact(bool force);
    std::vector<std::shared_ptr<Element>> elements_;
    PtrMap<Element*> index_;  // live elements only, by target
    size_t dead_ = 0;
    bool updating_ = false;
};

}  // namespace engine
