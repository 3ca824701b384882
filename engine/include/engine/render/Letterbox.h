// Where the design picture goes inside a surface of another shape when its
// aspect ratio is kept: the largest centred rectangle of the design's shape,
// whole pixels, with bars on the two sides that are left over. The desktop
// window draws into it and maps pointer positions through it.
// Depends on: base (Math).
#pragma once

#include "engine/base/Math.h"

namespace engine {

// The picture's rectangle in `surface` coordinates (origin top left, same
// units as `surface`). The whole surface when either size is not drawable.
Rect letterboxRect(Size surface, Size design);

// A point on the surface (y down) to the same point of a surface filled
// exactly by the picture, so exact-fit design conversion applies after it.
// Points on the bars land outside the picture (below 0 or past its size).
Vec2 throughLetterbox(Vec2 surfacePoint, Size surface, Size design);

}  // namespace engine
