/*
 * Applies a change list to the XML element of the same name and can take it back: Select saves the
 * old attribute values before overwriting them, and Deselect writes the saved ones back.
 */
#include "level/ElementMatch.h"

using tinyxml2::XMLAttribute;
using tinyxml2::XMLElement;

// Without a root the search runs over ruleList_. Only direct children count, and the first of
// several equal names wins.
XMLElement* ChangeLists::XMLElementfind(const std::string& name, XMLElement* root) const {
    XMLElement* list = root ? root : ruleList_;
    if (!list) return nullptr;
    for (XMLElement* e = list->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (name == e->Name()) return e;
    }
    return nullptr;
}

void ChangeLists::findwup(XMLElement* change, EventType event, XMLElement* root) {
    if (!change) return;
    XMLElement* target = XMLElementfind(change->Name(), root);
    if (!target) return;

    const myxmlement* snapshot = nullptr;
    for (const myxmlement& s : snapshots_) {
        if (s.name == target) {
            snapshot = &s;
            break;
        }
    }

    // An element is saved once. A second Select keeps the first snapshot, so already changed
    // values never pass for the originals.
    if (event == EventType::Select && !snapshot) {
        myxmlement taken(target);
        for (const XMLAttribute* a = change->FirstAttribute(); a; a = a->Next()) {
            if (const char* old = target->Attribute(a->Name())) taken.setvule(a->Name(), old);
        }
        snapshots_.push_back(std::move(taken));
    }

    for (const XMLAttribute* a = change->FirstAttribute(); a; a = a->Next()) {
        if (event == EventType::Deselect) {
            if (snapshot) target->SetAttribute(a->Name(), snapshot->getvule(a->Name()).c_str());
        } else {
            // A copy first: when a root makes the change list its own target, the value
            // would otherwise be freed by the write that replaces it.
            std::string value = a->Value();
            target->SetAttribute(a->Name(), value.c_str());
        }
    }
}
