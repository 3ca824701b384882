// The mini-games' random numbers come from the C library's lrand48. It is seeded
// from the clock when a level scene is made and again when a level-4 picture is
// dealt; a fixed seed (the desktop program's --seed) replaces the clock in both,
// so headless runs of the dealt puzzles repeat exactly. lrand48 is kept because its
// generator and output are fixed by POSIX (a 48-bit linear congruential generator,
// X' = (0x5DEECE66D * X + 11) mod 2^48, the top 31 bits returned) and the deals reduce
// its output in integers, so a seed names one deal on every compiler.
// Depends on: the C library. Main thread.
#pragma once

#include <optional>

namespace minirandom {

// The seed used instead of the time from now on; nullopt goes back to the clock.
void setFixedSeed(std::optional<long> seed);

// Seeds lrand48 with the fixed seed, or the current time in seconds.
void seed();

}  // namespace minirandom
