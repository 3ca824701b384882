// Rules find each other by name, and inventory items rewrite other rules through
// change lists: a child element of a rule, named after the target rule element and
// carrying the attributes to write into it. Selecting an item applies its change lists
// and remembers the target's old values (once per target element); putting it away
// writes them back. The level scene owns one ChangeLists per room and forwards its
// XMLElementfind and findwup to it.
//
// Depends on: core (EventType), level (myxmlement), tinyxml2. Main thread only.
#pragma once

#include <tinyxml2.h>

#include <string>
#include <vector>

#include "core/EventType.h"
#include "level/Myxmlement.h"

class ChangeLists {
public:
    // The rule list searched when no root is given (borrowed; null before a room is
    // loaded). Setting it keeps the snapshots: clear them at the hand-over.
    void setRuleList(tinyxml2::XMLElement* ruleList) { ruleList_ = ruleList; }
    tinyxml2::XMLElement* ruleList() const { return ruleList_; }

    // The first direct child of `root` (of the rule list when `root` is null) whose name
    // is exactly `name`; null when there is none.
    tinyxml2::XMLElement* XMLElementfind(const std::string& name, tinyxml2::XMLElement* root) const;

    // Applies (Tap, Select) or undoes (Deselect) the change list `change` on the element
    // XMLElementfind(change's name, root) finds. Select first records the target's
    // current values of the attributes the list names, unless the target already has a
    // snapshot. Deselect writes back, for each attribute the list names, the value the
    // target's snapshot recorded, or "" when it recorded none (as when a second item's
    // list names an attribute the first item's did not); without a snapshot it writes
    // nothing. A list that names no element is ignored.
    void findwup(tinyxml2::XMLElement* change, EventType event, tinyxml2::XMLElement* root);

    // The snapshots in the order they were taken.
    const std::vector<myxmlement>& snapshots() const { return snapshots_; }
    // Forgets every snapshot (the level hand-over).
    void clearSnapshots() { snapshots_.clear(); }

private:
    tinyxml2::XMLElement* ruleList_ = nullptr;
    std::vector<myxmlement> snapshots_;
};
