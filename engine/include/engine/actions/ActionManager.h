// ActionManager: steps every running action of a running node once per frame; a
// node off the stage keeps its actions where they were. A target is
// retained while it has actions; actions may stop themselves, other actions
// or remove their own target from inside a step. Nodes reach it as their
// ActionRunner; the Director steps it.
// Depends on: base, scene (Node, NodeServices), actions.
#pragma once

#include <memory>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/base/PtrMap.h"
#include "engine/scene/Node.h"
#include "engine/scene/NodeServices.h"

namespace engine {

class ActionManager final : public ActionRunner {
public:
    void addAction(Action* action, Node* target) override;
    void removeAction(Action* action) override;
    void removeAllActionsFromTarget(Node* target) override;
    Action* getActionByTag(int tag, const Node* target) const override;
    size_t getNumberOfRunningActionsInTarget(const Node* target) const override;
    void removeAllActions();
    void update(float dt);

private:
    struct Element {
        Ref<Node> target;
        std::vector<Ref<Action>> actions;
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
