/*
 * Keeps attribute and value pairs in one flat list, where the first pair stored for a name wins.
 */
#include "level/Myxmlement.h"

void myxmlement::setvule(const std::string& attribute, const std::string& value) {
    items.push_back(attribute);
    items.push_back(value);
}

std::string myxmlement::getvule(const std::string& attribute) const {
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i] == attribute) return items[i + 1];
    }
    return "";
}
