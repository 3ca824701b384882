// What the fuzz targets share: the engine set up headless once per process, with an
// overlay folder in front of the checkout's res/ so a target can put the bytes it was
// given where the game looks for a file, and a writable directory of its own.
//
// Depends on: engine (FileUtils, Director, readers, silent audio, store), libFuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The engine set up once (logs discarded, readers registered); nothing cleared.
void init();
// init(), then clears what the last input left: the running scene, the files in the overlay and the
// writable directory, the store.
void setUp();
// The overlay folder (ends in '/'): first of the asset roots.
const std::string& overlay();
// The writable directory (ends in '/').
const std::string& writable();
// Writes `bytes` to overlay()/name, making its folders.
void put(const std::string& name, std::string_view bytes);
// Advances the running scene by n frames of 1/60 s.
void frames(int n);
// A tap at a point (design space).
void tapAt(float x, float y);
// Splits at NUL bytes: scripts hold no NUL, so a target reads several files from one input.
std::vector<std::string_view> split(std::string_view bytes, size_t maxParts);

}  // namespace fuzz
