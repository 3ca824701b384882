// Sliding picture rules: dealing the 4 x 4 tiles to random cells, and the drop
// test that decides which piece a dragged one lands on (the push puzzle uses it
// too). Plain values, no nodes.
// Depends on: engine base (Vec2, Size).
#pragma once

#include <array>
#include <functional>

#include "engine/base/Math.h"

namespace slidingpicture {

inline constexpr int kColumns = 4;
inline constexpr int kRows = 4;
inline constexpr int kTiles = kColumns * kRows;
// Tiles are drawn a little smaller than their cells, leaving a thin gap.
inline constexpr float kTileScale = 0.986f;

// The cell (row * 4 + column) each tile is dealt to, tile 0 first. Tile i's home
// is cell i; every tile but possibly the last dealt lands away from home.
// `draw` gives the next random number (never negative).
std::array<int, kTiles> deal(const std::function<long()>& draw);

// Whether a piece at `piece` lies inside the drop area of a target at `target`:
// a rectangle of the target's content size centred on its position, scaled by
// the target's scale only when its x scale is not exactly 1. Distances are
// truncated to whole points first.
bool tarInsprite(engine::Vec2 piece, engine::Vec2 target, engine::Size targetSize,
                 float targetScaleX, float targetScaleY);

}  // namespace slidingpicture
