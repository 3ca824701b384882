// The hit test every screen's touch handlers share.
// Depends on: input (Touch), scene (Node).
#pragma once

namespace engine {

class Node;
class Touch;

// Whether the touch lies inside the node's rectangle (0, 0, content size) in node
// space: the hit test every screen's touch handlers share. Visibility is not looked at.
bool isTouchInside(const Node* node, const Touch* touch);

}  // namespace engine
