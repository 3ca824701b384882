// What a node asks of the services around it: the scheduler keeps its timers,
// an action runner its actions, and a clean-up hook forgets what is kept per node
// above the scene graph (touch listeners). The action manager and the touch
// dispatcher sit in layers above the node and implement the two interfaces here;
// the Director makes all three and installs them once, before any node runs.
// Depends on: time (Scheduler is only named).
#pragma once

#include <cstddef>

namespace engine {

class Action;
class Node;
class Scheduler;

// The part of the action manager a node uses. Targets are retained while they have
// actions; a target's actions are stepped while it is running (on a running scene),
// and kept without stepping while it is not, so entering and leaving the stage need
// not tell the runner anything.
class ActionRunner {
public:
    virtual void addAction(Action* action, Node* target) = 0;
    virtual void removeAction(Action* action) = 0;
    virtual void removeAllActionsFromTarget(Node* target) = 0;
    virtual Action* getActionByTag(int tag, const Node* target) const = 0;
    virtual size_t getNumberOfRunningActionsInTarget(const Node* target) const = 0;

protected:
    ~ActionRunner() = default;  // never owned through this interface
};

// Told when a node is cleaned up or destroyed, so state kept for it elsewhere goes
// with it. The node may be inside its destructor: only its address is valid then.
class NodeCleanupHook {
public:
    virtual void nodeCleanedUp(Node* node) = 0;

protected:
    ~NodeCleanupHook() = default;
};

struct NodeServices {
    Scheduler* scheduler = nullptr;
    ActionRunner* actions = nullptr;
    NodeCleanupHook* cleanupHook = nullptr;
};

// Installs the services every node uses (borrowed: they must outlive every node).
// Until then a node has no timers, actions or listeners to drop, and asking one to
// run an action or a timer is a programming error.
void installNodeServices(const NodeServices& services);

}  // namespace engine
