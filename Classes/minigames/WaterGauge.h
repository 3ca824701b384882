// Water gauge and ten-tile pattern rules: one frame of filling, the symbol cycle,
// tile numbers from names and the dealing of a wrong start pattern. Plain values,
// no nodes.
// Depends on: nothing.
#pragma once

#include <array>
#include <functional>
#include <string_view>

namespace watergauge {

struct Fill {
    bool full = false;  // this frame would overfill: stop, keep `height`
    float height = 0;   // the gauge's height after this frame
};
// One frame: one point higher, unless that passes the full height.
Fill fillStep(float height, float fullHeight);

inline constexpr int kTiles = 10;
// Symbols 1 to 4 per tile, indexed 1 to 10 (index 0 unused).
using Pattern = std::array<int, kTiles + 1>;

// The symbol after `symbol`: 1, 2, 3, 4, 1, ...
int nextSymbol(int symbol);

// The tile number from a name "xiay_%d": its last digit, 0 meaning 10; 0 when the
// name does not end in a digit.
int tileIndex(std::string_view name);

// A start pattern with every tile on a symbol other than its target's. `draw`
// gives the next random number (never negative).
Pattern dealPattern(const Pattern& target, const std::function<long()>& draw);

// Every tile shows its target symbol.
bool matches(const Pattern& current, const Pattern& target);

}  // namespace watergauge
