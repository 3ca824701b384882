/*
 * Deals sixteen tiles to distinct cells from the caller's random source and tests whether a
 * dropped piece hits a target's rectangle, keeping no state between calls.
 */
#include "minigames/SlidingPicture.h"

#include <cstdlib>
#include <vector>

namespace slidingpicture {

std::array<int, kTiles> deal(const std::function<long()>& draw) {
    std::vector<int> freeCells(kTiles);
    for (int i = 0; i < kTiles; ++i) freeCells[size_t(i)] = i;
    std::array<int, kTiles> dealt{};
    for (int tile = 0; tile < kTiles; ++tile) {
        size_t k = size_t(draw() % long(freeCells.size()));
        // Draws again while the cell is the tile's own. With two or more cells left another choice
        // exists; the last tile takes whatever remains, even its home.
        while (freeCells[k] == tile && freeCells.size() > 1)
            k = size_t(draw() % long(freeCells.size()));
        dealt[tile] = freeCells[k];
        freeCells.erase(freeCells.begin() + long(k));
    }
    return dealt;
}

bool tarInsprite(engine::Vec2 piece, engine::Vec2 target, engine::Size targetSize,
                 float targetScaleX, float targetScaleY) {
    float width = targetSize.width;
    float height = targetSize.height;
    // An x scale of exactly 1 leaves the height unscaled too, whatever the y scale.
    if (targetScaleX != 1.0f) {
        width *= targetScaleX;
        height *= targetScaleY;
    }
    // With a width of 100, an offset of 49.9 becomes 49 and hits, while 50.2 becomes 50 and
    // misses.
    const int dx = std::abs(int(piece.x - target.x));
    const int dy = std::abs(int(piece.y - target.y));
    return float(dx) < width / 2 && float(dy) < height / 2;
}

}  // namespace slidingpicture
