// Where a malformed XML file really broke. The parser notices an element left open
// only when it meets the close tag of an element further out, so it names that outer
// element (often the root); this finds the element that was left open, using the
// indentation hand-written files have.
//
// Depends on: nothing. Pure function.
#pragma once

#include <string>
#include <string_view>

namespace engine {

struct XmlOpenElement {
    std::string name;
    int line = 0;       // 0: nothing found
    int closeLine = 0;  // the close tag that was taken for its own (0 at end of text)
};

// The element most likely left open in `text`: the one whose close tag never comes, or
// is the one that lines up with an outer element of the same name. Line 0 when the
// tags balance.
XmlOpenElement findUnclosedElement(std::string_view text);

// For a log line: "line N: <name> is never closed" (with where its close tag was taken
// from), or "" when the tags balance.
std::string describeUnclosedElement(std::string_view text);

}  // namespace engine
