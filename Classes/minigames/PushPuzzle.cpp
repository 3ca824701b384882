/*
 * Settles one release from plain values: both pieces take the step on trial, then a step into a
 * forbidden cell is taken back. "hmam" is settled first, because the tests on "xiaoh" compare with
 * the cell where "hmam" ends up.
 */
#include "minigames/PushPuzzle.h"

#include <cmath>

#include "minigames/SlidingPicture.h"

using engine::Vec2;

namespace pushpuzzle {

namespace {

bool inArea(const Area& a, Vec2 p) {
    return slidingpicture::tarInsprite(p, a.position, a.size, a.scaleX, a.scaleY);
}

}  // namespace

// A piece of 100 x 100 steps 128 across and 108 up or down.
Vec2 gridStep(engine::Size piece) { return Vec2(piece.width + 28, piece.height + 8); }

bool inCell(Vec2 centre, Vec2 step, Vec2 point) {
    return std::fabs(point.x - centre.x) <= step.x / 2 &&
           std::fabs(point.y - centre.y) <= step.y / 2;
}

Result push(const Move& m) {
    const Vec2 step = gridStep(m.piece);
    const Vec2 hmamOld = m.hmam;
    const Vec2 startOld = m.dragStart;
    Vec2 start = m.dragStart;
    Vec2 hmamNew = m.hmam;
    Result r;
    r.stacked = std::fabs(hmamOld.x - start.x) < 10 && std::fabs(hmamOld.y - start.y) < 10;

    const Vec2 d = m.dropped - start;
    if (std::fabs(d.x) > std::fabs(d.y)) {
        const float dx = d.x >= 0 ? step.x : -step.x;
        start.x += dx;
        hmamNew.x += dx;
    } else {
        const float dy = d.y >= 0 ? step.y : -step.y;
        start.y += dy;
        hmamNew.y += dy;
    }

    r.hmam = hmamNew;
    if (!inArea(m.area, hmamNew) || (!r.stacked && inCell(hmamNew, step, m.goal))) r.hmam = hmamOld;

    // Tested before the checks below, which would refuse "xiaoh" both the goal and the cell of
    // "hmam".
    if (inCell(start, step, m.goal) && inCell(start, step, r.hmam)) {
        r.solved = true;
        r.xiaoh = start;
        return r;
    }
    r.xiaoh = start;
    if (!inArea(m.area, start) || inCell(start, step, r.hmam) || inCell(start, step, m.goal))
        r.xiaoh = startOld;
    // Still true after a take-back, for example when a stacked pair could not move at all.
    r.onHmam = inCell(r.xiaoh, step, r.hmam);
    return r;
}

}  // namespace pushpuzzle
