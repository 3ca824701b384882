// Which names of a level script stand for something in the room. A rule element or an
// object list entry is named after a scene node; a misspelt name makes the object
// silently dead (no rule) or tap-through (no listener). Some rule names legitimately
// have no node of their own: items (those other rooms hand over too), the new names
// "setname" gives, the triggers other layers send ("guoguan", "shibai_10", "dh4yxlbs"),
// mini-game nodes and the elements "zlweiziname" points at. Shared by the room loader (one
// warning per name, and the renames of a restored room) and levelcheck.
//
// Depends on: tinyxml2, core/LevelXml (typed reads), engine io (XmlLimits). No nodes, no
// files.
#pragma once

#include <tinyxml2.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace roomnames {

// The trigger names other layers send to a level's rules.
inline constexpr const char* kLockSolved = "guoguan";
inline constexpr const char* kLockTrap = "shibai_10";
inline constexpr const char* kDialogueTrigger = "dh4yxlbs";
// The names mini-games give a node before passing its tap on (a puzzle solved, a tile
// turned), so that the script sees a marker.
inline constexpr const char* kMiniGameMarkers[] = {"qxcgeng", "mmcgeng", "zhenTK", "checkcgm",
                                                   "checkcgmlala"};
// The item every normal entry of level 10 hands the player.
inline constexpr const char* kLevel10Item = "tjmuc_9g";

// The item names the "tianjia" rules of `rules` give (form A), in document order.
std::vector<const tinyxml2::XMLAttribute*> itemsGiven(const tinyxml2::XMLElement* rules);

// What one room's rules tell the rooms it hands over to: the levels it enters with the
// inventory kept ("indijig" with "clearlist" false, in a rule or in a change list that may
// set one up) and the items its "tianjia" rules give.
struct HandOver {
    std::set<int> keepsItemsInto;
    std::set<std::string> gives;
};
HandOver handOverOf(const tinyxml2::XMLElement* rules);
// The same from a level script's or preset copy's XML text; nothing when it does not parse.
HandOver handOverOf(const std::string& scriptXml);
// Adds what `more` says (a room's second document) to `into`.
void merge(HandOver& into, const HandOver& more);

// The items `level` can receive from other rooms: what the rooms that enter it with the
// inventory kept give, and, in turn, what those rooms can receive. `rooms` by level.
std::set<std::string> itemsHandedTo(int level, const std::map<int, HandOver>& rooms);

// Names a rule element of `rules` may carry without a scene node: the items it gives
// and `carried` (items from elsewhere), names given by "setname" (in rules and change
// lists), elements named by "zlweiziname"/"cszlweizi", the lock and dialogue triggers and
// the mini-games' markers.
std::set<std::string> namesWithoutNodes(const tinyxml2::XMLElement* rules,
                                        const std::set<std::string>& carried);

// A node's name that a "setname" step changed.
struct Rename {
    std::string from;
    std::string to;
};

// The renames a saved copy records, in the order to apply them to the scene file's nodes.
// A rename leaves its trace in the object list: the entry of the node's old name gone, one
// of the new name there (a rename of a renamed node drops the entry the first one added).
// So a node without an entry is taken as renamed when the "setname" chain of its rules
// reaches an entry that no node has. `isNode` answers for the scene file's names.
std::vector<Rename> savedRenames(const tinyxml2::XMLElement* objects,
                                 const tinyxml2::XMLElement* rules,
                                 const std::function<bool(std::string_view)>& isNode);

struct Unmatched {
    std::string name;
    int line = 0;
    bool objectList = false;  // an object list entry (else a rule element)
};

// Object list entries that are not in `nodes`, and rule elements that are neither in
// `nodes` nor in `allowed`, in document order. Either list may be null.
std::vector<Unmatched> unmatchedNames(const tinyxml2::XMLElement* objects,
                                      const tinyxml2::XMLElement* rules,
                                      const std::set<std::string>& nodes,
                                      const std::set<std::string>& allowed);
// The same with look-ups instead of sets; `allowed` is asked only about rule elements
// that match no node.
std::vector<Unmatched> unmatchedNames(const tinyxml2::XMLElement* objects,
                                      const tinyxml2::XMLElement* rules,
                                      const std::function<bool(std::string_view)>& isNode,
                                      const std::function<bool(std::string_view)>& allowed);

// The node names a mini-game scene file offers rules: the children of its sub-games
// (the direct children of its root node, "notouch" aside). Read from the file's XML
// text without building nodes; nothing when it does not parse.
std::set<std::string> miniGameNodeNames(const std::string& sceneXml);
// The sub-game names themselves ("tanc_" and "tanname" values).
std::set<std::string> miniGameNames(const std::string& sceneXml);

}  // namespace roomnames
