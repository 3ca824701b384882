/*
 * Collects names from the tinyxml2 trees of level scripts and scene files into sets and lists,
 * keeping no state between calls. What a room gives and where it leads goes into a HandOver; merge
 * joins two of them, and itemsHandedTo follows them backwards from a level. Its result can serve
 * as the carried names of namesWithoutNodes, whose own result fits the allowed names of
 * unmatchedNames. Functions that take an element read a document the caller owns, while those that
 * take text parse a temporary one and return copies.
 */
#include "level/RoomNames.h"

#include <cstring>
#include <iterator>
#include <map>

#include "core/LevelXml.h"
#include "engine/io/XmlLimits.h"

using tinyxml2::XMLAttribute;
using tinyxml2::XMLElement;

namespace roomnames {

namespace {

// The rule element and its children, which carry change lists with the same attributes.
template <typename F>
void forEachWithChildren(const XMLElement* rules, F f) {
    if (!rules) return;
    for (const XMLElement* e = rules->FirstChildElement(); e; e = e->NextSiblingElement()) {
        f(e);
        for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) f(c);
    }
}

// The <scene>'s root <node> and its direct <node> children, "notouch" aside.
template <typename F>
void forEachSubGame(const std::string& xml, F f) {
    std::string refused;
    // The limits are checked on the raw text, before any of it is parsed. Text that is refused,
    // does not parse or has no root node leaves f uncalled, so the callers return an empty set.
    // The document dies on return: f has to copy whatever it keeps.
    if (!engine::withinXmlLimits(xml, engine::XmlKind::SceneFile, &refused)) return;
    auto doc = levelxml::newDocument();
    if (doc->Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return;
    const XMLElement* scene = doc->RootElement();
    const XMLElement* root = scene ? scene->FirstChildElement("node") : nullptr;
    if (!root) return;
    for (const XMLElement* g = root->FirstChildElement("node"); g;
         g = g->NextSiblingElement("node")) {
        const char* name = g->Attribute("name");
        if (name && std::strcmp(name, "notouch") != 0) f(name, g);
    }
}

}  // namespace

// Only a rule's first child is read, and attribute order matters: the attributes after "yidzongsp"
// are the items, and its own value counts only when nothing follows it. So yidzongsp="a" p="b"
// q="c" gives b and c, while yidzongsp="a" alone gives a. The pointers belong to the document of
// `rules` and must not outlive it.
std::vector<const XMLAttribute*> itemsGiven(const XMLElement* rules) {
    std::vector<const XMLAttribute*> items;
    if (!rules) return items;
    for (const XMLElement* e = rules->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!levelxml::readBool(e, "tianjia")) continue;
        const XMLElement* c = e->FirstChildElement();
        const XMLAttribute* y = c ? c->FindAttribute("yidzongsp") : nullptr;
        if (!y) continue;
        if (!y->Next()) {
            items.push_back(y);
            continue;
        }
        for (const XMLAttribute* a = y->Next(); a; a = a->Next()) items.push_back(a);
    }
    return items;
}

HandOver handOverOf(const XMLElement* rules) {
    HandOver h;
    forEachWithChildren(rules, [&](const XMLElement* e) {
        if (!levelxml::hasAttribute(e, "indijig") || levelxml::readBool(e, "clearlist")) return;
        // A target of 0 counts as no target.
        if (int next = levelxml::readInt(e, "indijig"); next != 0) h.keepsItemsInto.insert(next);
    });
    for (const XMLAttribute* a : itemsGiven(rules)) h.gives.insert(a->Value());
    return h;
}

HandOver handOverOf(const std::string& scriptXml) {
    std::string refused;
    if (!engine::withinXmlLimits(scriptXml, engine::XmlKind::LevelScript, &refused)) return {};
    auto doc = levelxml::newDocument();
    if (doc->Parse(scriptXml.data(), scriptXml.size()) != tinyxml2::XML_SUCCESS) return {};
    // The result holds its own copies of the item names, so it stays valid once `doc` is gone.
    return handOverOf(levelxml::ruleList(*doc));
}

void merge(HandOver& into, const HandOver& more) {
    into.keepsItemsInto.insert(more.keepsItemsInto.begin(), more.keepsItemsInto.end());
    into.gives.insert(more.gives.begin(), more.gives.end());
}

// Searches backwards from `level`. If room 3 keeps items into 4 and 4 into 5, then level 5 first
// finds 4 and takes its items, then finds 3 through 4 and takes those too.
std::set<std::string> itemsHandedTo(int level, const std::map<int, HandOver>& rooms) {
    std::set<std::string> items;
    // Starting with `level` marked ends the search when rooms lead to each other in a circle, and
    // keeps the level's own items out of the result unless another room gives them as well.
    std::set<int> reached{level};
    std::vector<int> todo{level};
    while (!todo.empty()) {
        int to = todo.back();
        todo.pop_back();
        for (const auto& [from, h] : rooms) {
            // The look-up has to come before the insert, which marks the room as reached: a room
            // that does not lead to `to` may still lead to a later one.
            if (h.keepsItemsInto.count(to) == 0 || !reached.insert(from).second) continue;
            items.insert(h.gives.begin(), h.gives.end());
            todo.push_back(from);
        }
    }
    return items;
}

std::set<std::string> namesWithoutNodes(const XMLElement* rules,
                                        const std::set<std::string>& carried) {
    std::set<std::string> names = carried;
    names.insert({kLockSolved, kLockTrap, kDialogueTrigger, kLevel10Item});
    names.insert(std::begin(kMiniGameMarkers), std::end(kMiniGameMarkers));
    for (const XMLAttribute* a : itemsGiven(rules)) names.insert(a->Value());
    // One pass over each element's attributes: rules carry many, and this runs at every
    // room load.
    forEachWithChildren(rules, [&](const XMLElement* e) {
        for (const XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
            const char* n = a->Name();
            if (std::strcmp(n, "setname") != 0 && std::strcmp(n, "zlweiziname") != 0 &&
                std::strcmp(n, "cszlweizi") != 0)
                continue;
            // An empty value names nothing and would put "" among the names.
            if (const char* v = a->Value(); *v) names.insert(v);
        }
    });
    return names;
}

// Example: node a has no entry, rule a sets the name b, rule b sets c, and the list has c, which
// is no node. The result is a to b, then b to c, so the second step finds the node under the name
// the first gave it.
std::vector<Rename> savedRenames(const XMLElement* objects, const XMLElement* rules,
                                 const std::function<bool(std::string_view)>& isNode) {
    std::vector<Rename> out;
    if (!objects || !rules) return out;
    std::set<std::string, std::less<>> listed;
    for (const XMLElement* e = objects->FirstChildElement(); e; e = e->NextSiblingElement())
        listed.insert(e->Name());
    // A rule runs for the first element of its name.
    std::map<std::string_view, const XMLElement*> byName;
    for (const XMLElement* e = rules->FirstChildElement(); e; e = e->NextSiblingElement())
        byName.emplace(e->Name(), e);
    std::set<std::string, std::less<>> taken;  // the names renamed nodes end with
    for (const auto& [start, first] : byName) {
        if (listed.count(start) != 0 || !isNode(start)) continue;
        // Each step of a chain removed the entry the one before it added: only the last
        // name of the chain has an entry.
        std::vector<Rename> chain;
        std::set<std::string_view> seen{start};
        for (const XMLElement* e = first; e;) {
            const char* to = e->Attribute("setname");
            // `seen` ends a circle such as a to b to a, which would otherwise loop forever when
            // neither name has an entry.
            if (!to || !*to || !seen.insert(to).second) break;
            chain.push_back({e->Name(), to});
            if (listed.count(std::string_view(to)) != 0) {
                // One entry can account for one node only. When two chains end at the same name,
                // the start that sorts first gets it and the other chain is dropped whole.
                if (!isNode(to) && taken.insert(to).second)
                    out.insert(out.end(), chain.begin(), chain.end());
                break;
            }
            auto next = byName.find(to);
            // A chain that runs out of rules before reaching an entry adds nothing to `out`.
            e = next == byName.end() ? nullptr : next->second;
        }
    }
    return out;
}

std::vector<Unmatched> unmatchedNames(const XMLElement* objects, const XMLElement* rules,
                                      const std::function<bool(std::string_view)>& isNode,
                                      const std::function<bool(std::string_view)>& allowed) {
    std::vector<Unmatched> out;
    if (objects) {
        for (const XMLElement* e = objects->FirstChildElement(); e; e = e->NextSiblingElement())
            if (!isNode(e->Name())) out.push_back({e->Name(), e->GetLineNum(), true});
    }
    if (rules) {
        // `allowed` excuses rule elements only; an object list entry without a node is reported
        // even if its name is allowed.
        for (const XMLElement* e = rules->FirstChildElement(); e; e = e->NextSiblingElement())
            if (!isNode(e->Name()) && !allowed(e->Name()))
                out.push_back({e->Name(), e->GetLineNum(), false});
    }
    return out;
}

std::vector<Unmatched> unmatchedNames(const XMLElement* objects, const XMLElement* rules,
                                      const std::set<std::string>& nodes,
                                      const std::set<std::string>& allowed) {
    auto in = [](const std::set<std::string>& names) {
        // The sets are held by reference, which is enough because the look-ups are used only
        // during this call.
        return [&names](std::string_view n) { return names.count(std::string(n)) != 0; };
    };
    return unmatchedNames(objects, rules, in(nodes), in(allowed));
}

std::set<std::string> miniGameNodeNames(const std::string& sceneXml) {
    std::set<std::string> names;
    forEachSubGame(sceneXml, [&](const char*, const XMLElement* g) {
        // Goes one level down: deeper nodes are not collected, nor are the children of a sub-game
        // that has no name.
        for (const XMLElement* n = g->FirstChildElement("node"); n;
             n = n->NextSiblingElement("node"))
            if (const char* name = n->Attribute("name")) names.insert(name);
    });
    return names;
}

std::set<std::string> miniGameNames(const std::string& sceneXml) {
    std::set<std::string> names;
    forEachSubGame(sceneXml, [&](const char* name, const XMLElement*) { names.insert(name); });
    return names;
}

}  // namespace roomnames
