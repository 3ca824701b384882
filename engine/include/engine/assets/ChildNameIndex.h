// ChildNameIndex: one parent's children by name, for many look-ups under a large parent
// (a timeline binding its tracks in a room of many elements). A name finds the first
// child of that name in draw order, as the room's author sees them.
// Depends on: scene (Node).
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "engine/scene/Node.h"

namespace engine {

class ChildNameIndex {
public:
    // Borrows `parent`: it must outlive the index.
    explicit ChildNameIndex(const Node& parent) : parent_(parent) {}
    // The first child named `name` in draw order, or null. The table is made on the first
    // look-up and made again on the first after any tree edit (Node::treeGeneration), so
    // it never answers from a changed list of children or from changed names.
    Node* find(std::string_view name);

private:
    const Node& parent_;
    bool built_ = false;
    uint64_t generation_ = 0;
    std::unordered_map<std::string_view, Node*> byName_;  // views of the children's names
};

}  // namespace engine
