// The event a touch handler receives: which node it is attached to, and a way
// to stop the touch from going further.
// Depends on: nothing (Node is only named).
#pragma once

namespace engine {

class Node;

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

}  // namespace engine
