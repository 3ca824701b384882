// ActionTimeline::checkPaths: finds each track path's node below the target, or checks
// that a kept one is still where it was. A parent of a few children is searched in
// place; a larger one gets a ChildNameIndex, made on its first look-up of the check.
// Depends on: base (Log), scene (Node), assets (ChildNameIndex).

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "assets/ActionTimelineData.h"
#include "engine/assets/ChildNameIndex.h"
#include "engine/base/Log.h"

namespace engine {

void ActionTimeline::checkPaths(Bindings& b) {
    const Compiled& c = *compiled_;
    constexpr size_t kSearchInPlace = 8;
    // By parent node: a renamed kept node can be the parent of two paths ("a/c", "b/c").
    std::unordered_map<const Node*, ChildNameIndex> indexes;
    // Nodes let go of are freed once the look-ups are done: a node freed with children
    // counts as a tree edit, which would make the name indexes be made again.
    std::vector<Ref<Node>> released;
    std::vector<uint32_t> missing;
    // Shallower paths first, so a parent's entry is settled before its children's.
    for (uint32_t i : c.checkOrder) {
        const auto& p = c.paths[i];
        Node* parent = p.parent < 0 ? target_ : b.nodes[size_t(p.parent)].get();
        Ref<Node>& slot = b.nodes[i];
        if (slot && parent && slot->getParent() == parent) continue;
        if (slot) released.push_back(std::move(slot));  // leaves the slot empty
        if (!parent) continue;  // the parent path is missing; it was reported
        // First of equal names in draw order, as the author sees them.
        std::string_view name = c.segmentName(p);
        const auto& children = parent->getChildren();
        Node* hit = nullptr;
        if (children.size() <= kSearchInPlace) {
            for (const Ref<Node>& child : children)
                if (child->getName() == name) {
                    hit = child.get();
                    break;
                }
        } else {
            hit = indexes.try_emplace(parent, *parent).first->second.find(name);
        }
        if (hit) {
            slot = hit;
            b.warnedMissing[i] = 0;
        } else if (!b.warnedMissing[i]) {
            b.warnedMissing[i] = 1;
            missing.push_back(i);
        }
    }
    released.clear();
    // In file order, as the tracks name them.
    std::sort(missing.begin(), missing.end());
    for (uint32_t i : missing)
        logLine(LogLevel::Warn, "tenrooms",
                "timeline '%s': no node '%s' below the root; its tracks are skipped",
                printable(source_).c_str(), printable(c.fullName(c.paths[i])).c_str());
}

}  // namespace engine
