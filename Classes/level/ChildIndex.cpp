// ChildIndex: building the index and the look-ups through it.
#include "level/ChildIndex.h"

using engine::Node;
using engine::Ref;

void ChildIndex::reset(Node* parent) {
    parent_ = parent;
    entries_.clear();
    dirty_ = true;
    indexedChildren_ = 0;
}

void ChildIndex::rebuild() {
    entries_.clear();
    dirty_ = false;
    indexedChildren_ = 0;
    if (!parent_) return;
    // First child of a name wins, as getChildByName has it.
    for (const Ref<Node>& child : parent_->getChildren())
        entries_.try_emplace(child->getName(), child);
    indexedChildren_ = parent_->getChildrenCount();
}

Node* ChildIndex::find(std::string_view name) {
    if (!parent_) return nullptr;
    if (dirty_) rebuild();
    auto it = entries_.find(name);
    if (it == entries_.end()) {
        // Most misses are rules of items and triggers; only a changed child list can
        // have brought the name in.
        if (parent_->getChildrenCount() == indexedChildren_) return nullptr;
    } else {
        Node* n = it->second.get();
        if (n->getParent() == parent_ && n->getName() == name) return n;
    }
    // Renamed, removed or added behind our back: look again, once.
    rebuild();
    it = entries_.find(name);
    return it == entries_.end() ? nullptr : it->second.get();
}

void ChildIndex::noteName(Node* node) {
    if (!parent_ || !node || node->getParent() != parent_ || dirty_) return;
    auto it = entries_.find(node->getName());
    if (it == entries_.end() || it->second.get() != node) dirty_ = true;
}
