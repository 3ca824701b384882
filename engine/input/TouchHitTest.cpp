/*
 * Tests a touch in the node's own space against its content rectangle; a null node or touch gives
 * false.
 */
#include "engine/input/TouchHitTest.h"

#include "engine/input/Touch.h"
#include "engine/scene/Node.h"

namespace engine {

bool isTouchInside(const Node* node, const Touch* touch) {
    if (!node || !touch) return false;
    Vec2 p = node->convertToNodeSpace(touch->getLocation());
    const Size& s = node->getContentSize();
    return Rect(0, 0, s.width, s.height).containsPoint(p);
}

}  // namespace engine
