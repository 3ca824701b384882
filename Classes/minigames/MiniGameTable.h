// The mini-games' level content: the digit-wheel answers and the ten-tile target
// pattern, kept in one table "res/guanka/xiaogame.xml" (its format is described
// at the top of that file):
//
//   <xiaogame>
//     <lunzi level="3" answer="1234"/>
//     <tuan level="9" pattern="1234123412"/>
//   </xiaogame>
//
// Reading never fails loudly: an entry that is not usable is logged with the file
// and line and left out, so the wheels of that room open for no number and its
// tiles never come right (the back arrow still leaves the window).
// Depends on: engine io (FileUtils), engine base (Log), tinyxml2.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace minigametable {

// The table's asset name.
inline constexpr const char* kFile = "res/guanka/xiaogame.xml";

// What one room's mini-game needs.
struct Content {
    std::optional<int> wheelAnswer;              // 0 to 9999
    std::optional<std::array<int, 10>> pattern;  // symbols 1 to 4, tile 1 first
};

// The entries of `level` from the table text; `fileName` names it in log lines.
Content parse(std::string_view text, const std::string& fileName, int level);
// The same from kFile (a missing file is logged and gives nothing).
Content read(int level);

}  // namespace minigametable
