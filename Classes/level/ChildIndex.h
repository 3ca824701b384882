// ChildIndex: one node's direct children by name, so that a room's rules find their
// nodes without walking the child list each time. A look-up gives what
// Node::getChildByName gives when the index was built: the first child of that name.
// Entries hold strong references, so one never dangles when someone else removes its
// node; a look-up that meets a stale entry (its node renamed or moved away), or misses
// while the child count changed, builds the index again once.
// Depends on: engine (scene). Main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/scene/Node.h"

class ChildIndex {
public:
    // Indexes `parent`'s children (none when null) from the next look-up on. The parent
    // is borrowed: its owner resets the index before the parent goes.
    void reset(engine::Node* parent);
    // The parent's first direct child called `name`, or null.
    engine::Node* find(std::string_view name);
    // Someone else may have renamed `node`: when it is the parent's child and the index
    // does not have it under its name, the next look-up builds the index again.
    void noteName(engine::Node* node);
    // The next look-up builds the index again.
    void invalidate() { dirty_ = true; }

private:
    void rebuild();

    // Looked up by a string_view: a rule's element name needs no copy.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    engine::Node* parent_ = nullptr;
    std::unordered_map<std::string, engine::Ref<engine::Node>, NameHash, std::equal_to<>> entries_;
    bool dirty_ = true;
    size_t indexedChildren_ = 0;
};
