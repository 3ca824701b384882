/*
 * Updates a touch's points; previous_ must be taken before location_ is overwritten.
 */
#include "engine/input/Touch.h"

namespace engine {

void Touch::setTouchInfo(int id, Vec2 location, bool first) {
    id_ = id;
    previous_ = first ? location : location_;
    location_ = location;
    if (first) start_ = location;
}

}  // namespace engine
