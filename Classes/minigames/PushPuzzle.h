// Tandem push puzzle rules: one release of the dragged piece "xiaoh" moves it one
// grid step in the drag's main direction, and the second piece "hmam" tries the
// same step. Plain values, no nodes.
// Depends on: engine base (Vec2, Size), SlidingPicture (the drop test).
#pragma once

#include "engine/base/Math.h"

namespace pushpuzzle {

// The play area "zmamd": a piece must stay inside its drop area.
struct Area {
    engine::Vec2 position;
    engine::Size size;  // content size
    float scaleX = 1, scaleY = 1;
};

struct Move {
    engine::Vec2 dropped;    // where the finger left "xiaoh"
    engine::Vec2 dragStart;  // where it was picked up
    engine::Vec2 hmam;       // the second piece
    engine::Size piece;      // content size of "xiaoh": sets the grid step
    Area area;
    engine::Vec2 goal;  // the position of "ggyouxi"
};

struct Result {
    engine::Vec2 xiaoh;
    engine::Vec2 hmam;
    bool stacked = false;  // the pieces shared a cell when the drag began
    bool solved = false;   // both reached the goal together
    bool onHmam = false;   // "xiaoh" ends on the cell of "hmam"
};

// One grid step: the piece's size plus the gaps between cells.
engine::Vec2 gridStep(engine::Size piece);

// Whether `point` lies in the cell (one step in size) centred on `centre`, edges included.
bool inCell(engine::Vec2 centre, engine::Vec2 step, engine::Vec2 point);

// One release. Equal distances (and a tap) move vertically; neither piece leaves
// the area; "hmam" enters the goal only from a stacked start; "xiaoh" never steps
// onto "hmam" or the goal, except onto the goal together with "hmam" (solved).
Result push(const Move& m);

}  // namespace pushpuzzle
