/*
 * Holds the gauge and tile rules as functions without state; patterns are walked from 1, so slot 0
 * stays zero.
 */
#include "minigames/WaterGauge.h"

namespace watergauge {

Fill fillStep(float height, float fullHeight) {
    const float next = height + 1.0f;
    // With a full height of 100, 99.5 would become 100.5, so it stays at 99.5 and reports full.
    if (next > fullHeight) return {true, height};
    return {false, next};
}

int nextSymbol(int symbol) { return symbol > 3 ? 1 : symbol + 1; }

int tileIndex(std::string_view name) {
    if (name.empty()) return 0;
    const char last = name.back();
    if (last < '0' || last > '9') return 0;
    return last == '0' ? 10 : last - '0';
}

Pattern dealPattern(const Pattern& target, const std::function<long()>& draw) {
    Pattern current{};
    for (int i = 1; i <= kTiles; ++i) {
        // Only one of the four symbols is refused, so a varied `draw` soon ends the loop.
        do {
            current[i] = int(draw() % 4) + 1;
        } while (current[i] == target[i]);
    }
    return current;
}

bool matches(const Pattern& current, const Pattern& target) {
    for (int i = 1; i <= kTiles; ++i)
        if (current[i] != target[i]) return false;
    return true;
}

}  // namespace watergauge
