// Hint scripts without a room, fast: the same inputs as hint_room, read as a room reads
// them: loaded within the limits, the two sections and the game's own messages, every
// object's text and second text looked up by name as the hints are shown.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "core/LevelXml.h"
#include "level/ElementMatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    auto doc = levelxml::parseDocument({reinterpret_cast<const char*>(data), size}, "input",
                                       levelxml::DocKind::HintScript);
    if (!doc) return 0;
    tinyxml2::XMLElement* messages = levelxml::messageSection(*doc);
    tinyxml2::XMLElement* texts = levelxml::objectTextSection(*doc);
    size_t seen = 0;
    if (const tinyxml2::XMLAttribute* first = messages->FirstAttribute())
        seen += std::string(first->Value()).size();
    if (const tinyxml2::XMLElement* first = messages->FirstChildElement())
        seen += first->GetText() ? std::string(first->GetText()).size() : 0;
    if (const tinyxml2::XMLElement* own = doc->RootElement()->FirstChildElement("xitong"))
        seen += levelxml::readText(own, "baocunshibai").size();
    ChangeLists lookup;
    int budget = 512;
    for (tinyxml2::XMLElement* t = texts->FirstChildElement(); t && budget > 0;
         t = t->NextSiblingElement(), --budget) {
        tinyxml2::XMLElement* found = lookup.XMLElementfind(t->Name(), texts);
        if (!found) continue;
        if (found->GetText()) seen += std::string(found->GetText()).size();
        if (const tinyxml2::XMLAttribute* a = found->FirstAttribute())
            seen += std::strlen(a->Value());
    }
    return seen == size_t(-1);
}
