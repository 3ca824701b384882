/*
 * Maps a wheel's node name to its place value and steps that one digit, with no carry or borrow
 * reaching the other wheels.
 */
#include "minigames/DigitWheels.h"

#include <cassert>

namespace digitwheels {

int placeOf(std::string_view name) {
    if (name == "mmsuz_1") return 1000;
    if (name == "mmsuz_2") return 100;
    if (name == "mmsuz_3") return 10;
    if (name == "mmsuz_4") return 1;
    // Callers must catch 0 before digitOf, which divides by it.
    return 0;
}

int digitOf(int code, int place) { return (code / place) % 10; }

Turn turn(int code, int place, bool up) {
    assert(place == 1000 || place == 100 || place == 10 || place == 1);
    int d = digitOf(code, place);
    if (up) {
        if (d > 0) return {code - place, d - 1};
        // 2022 at place 100 gives 2022 + 900 = 2922, digit 9.
        return {code + 9 * place, 9};
    }
    if (d < 9) return {code + place, d + 1};
    return {code - 9 * place, 0};
}

}  // namespace digitwheels
