// Digit-wheel arithmetic: four wheels showing one four-digit number, each turned
// one step with wrap-around. Plain values, no nodes.
// Depends on: nothing.
#pragma once

#include <string_view>

namespace digitwheels {

// The number on the wheels when the mini-game layer is created.
inline constexpr int kStartCode = 2222;

// The place value of a wheel by its node name: "mmsuz_1" 1000 ... "mmsuz_4" 1;
// 0 for any other node.
int placeOf(std::string_view name);

// The digit the wheel of `place` shows for `code`.
int digitOf(int code, int place);

struct Turn {
    int code = 0;   // the new number
    int digit = 0;  // what the turned wheel shows now
};
// One step of the wheel of `place`: up lowers its digit (0 wraps to 9), down
// raises it (9 wraps to 0). `place` must be one of 1000, 100, 10, 1.
Turn turn(int code, int place, bool up);

}  // namespace digitwheels
