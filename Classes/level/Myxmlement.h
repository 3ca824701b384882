// One snapshot of a rule element: the values its attributes had before an item's
// change list first rewrote them, so putting the item away can write them back.
//
// Depends on: tinyxml2.
#pragma once

#include <tinyxml2.h>

#include <string>
#include <vector>

class myxmlement {
public:
    myxmlement() = default;
    explicit myxmlement(tinyxml2::XMLElement* target) : name(target) {}
    // Copying and moving both copy the pairs and the target (no move constructor is
    // declared, so a move is a copy).
    myxmlement(const myxmlement&) = default;
    myxmlement& operator=(const myxmlement&) = default;

    // Appends one (attribute, value) pair; the value is copied.
    void setvule(const std::string& attribute, const std::string& value);
    // The value of the first pair for `attribute`, or "" when there is none.
    std::string getvule(const std::string& attribute) const;

    // Alternating attribute, value, attribute, value ...
    std::vector<std::string> items;
    // The rule element the snapshot belongs to (borrowed from the level document).
    tinyxml2::XMLElement* name = nullptr;
};
