#include "engine/assets/ChildNameIndex.h"

namespace engine {

Node* ChildNameIndex::find(std::string_view name) {
    if (!built_ || generation_ != Node::treeGeneration()) {
        // The old keys may view freed names: clearing reads none of them.
        byName_.clear();
        const auto& children = parent_.getChildren();
        byName_.reserve(children.size());
        for (const Ref<Node>& child : children) byName_.try_emplace(child->getName(), child.get());
        generation_ = Node::treeGeneration();
        built_ = true;
    }
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

}  // namespace engine
