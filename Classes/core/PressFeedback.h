// The press feedback the game's buttons and tappable objects share: a quick
// grow when a finger goes down, a slower return when it lifts.
//
// Depends on: nothing.
#pragma once

namespace pressfeedback {

inline constexpr float kPressTime = 0.108f;    // seconds to grow
inline constexpr float kPressScale = 1.2928f;  // scale while pressed
inline constexpr float kReleaseTime = 0.217f;  // seconds back to 1.0

}  // namespace pressfeedback
