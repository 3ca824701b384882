// Level scripts without a room, fast: the same inputs as level_room (an optional first
// byte 1 to 10 picks the room, then the rule script and a saved copy, NUL-separated), read
// as the rooms read them: loaded within the limits, every rule looked up and its change
// lists applied, put away and undone as items are, the names and renames a room checks,
// the items handed over, and the copy printed and read back as a save does.
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "core/LevelXml.h"
#include "level/ElementMatch.h"
#include "level/RoomNames.h"

namespace {

void readLikeARoom(std::string_view text, levelxml::DocKind kind) {
    auto doc = levelxml::parseDocument(text, "input", kind);
    if (!doc) return;
    tinyxml2::XMLElement* objects = levelxml::objectList(*doc);
    tinyxml2::XMLElement* rules = levelxml::ruleList(*doc);
    ChangeLists changes;
    changes.setRuleList(rules);
    int budget = 256;  // change lists per input: each walks the rule list
    for (tinyxml2::XMLElement* r = rules->FirstChildElement(); r && budget > 0;
         r = r->NextSiblingElement()) {
        changes.XMLElementfind(r->Name(), nullptr);
        for (tinyxml2::XMLElement* c = r->FirstChildElement(); c && budget > 0;
             c = c->NextSiblingElement(), --budget) {
            changes.findwup(c, EventType::Select, nullptr);
            changes.findwup(c, EventType::Deselect, nullptr);
            changes.findwup(c, EventType::Tap, nullptr);
        }
    }
    // Every other entry stands for a node of the scene file, so some entries look renamed.
    std::set<std::string> nodes;
    bool take = true;
    for (tinyxml2::XMLElement* o = objects->FirstChildElement(); o; o = o->NextSiblingElement()) {
        if (take) nodes.insert(o->Name());
        take = !take;
    }
    auto isNode = [&](std::string_view n) { return nodes.count(std::string(n)) != 0; };
    roomnames::savedRenames(objects, rules, isNode);
    std::set<std::string> allowed = roomnames::namesWithoutNodes(rules, {});
    roomnames::unmatchedNames(objects, rules, nodes, allowed);
    roomnames::handOverOf(rules);
    // A save prints the copy and refuses one that does not read back.
    std::string printed = levelxml::printDocument(*doc);
    levelxml::parseDocument(printed, "printed", levelxml::DocKind::SavedCopy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!bytes.empty() && bytes[0] >= 1 && bytes[0] <= 10) bytes.remove_prefix(1);
    auto parts = fuzz::split(bytes, 3);
    readLikeARoom(parts[0], levelxml::DocKind::LevelScript);
    roomnames::handOverOf(std::string(parts[0]));
    if (parts.size() > 1) readLikeARoom(parts[1], levelxml::DocKind::SavedCopy);
    return 0;
}
