/*
 * Seeds the C library's generator from the stored seed if one is set, else from the clock.
 */
#include "minigames/MiniRandom.h"

#include <cstdlib>
#include <ctime>

namespace minirandom {

namespace {
std::optional<long> fixedSeed;
}

void setFixedSeed(std::optional<long> seed) { fixedSeed = seed; }

void seed() { srand48(fixedSeed ? *fixedSeed : long(std::time(nullptr))); }

}  // namespace minirandom
