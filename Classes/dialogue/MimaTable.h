// The code-lock answers: one four-digit answer per room and, for room 10, a trap
// code. They are level content, kept in one table "res/guanka/mima.xml":
//
//   <mima>
//     <guanka level="1" answer="3142"/>
//     <guanka level="10" answer="2580" trap="0258"/>
//   </mima>
//
// Reading never fails loudly: an entry that is not usable is logged with the file
// and line and left out, so that room's lock accepts nothing (the back arrow still
// leaves it). Plain functions, no nodes.
// Depends on: engine io (FileUtils), engine base (Log), tinyxml2.
#pragma once

#include <string>
#include <string_view>

namespace mimatable {

// The table's asset name.
inline constexpr const char* kFile = "res/guanka/mima.xml";

// What one room's lock accepts. Empty strings: nothing (no entry, or a bad one).
struct Codes {
    std::string answer;
    std::string trap;  // room 10 only
};

// Exactly four decimal digits.
bool isCode(std::string_view s);

// The codes of `level` from the table text; `fileName` names it in log lines.
Codes parse(std::string_view text, const std::string& fileName, int level);
// The same from kFile (a missing file is logged and gives no codes).
Codes read(int level);

}  // namespace mimatable
