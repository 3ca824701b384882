// RoomHost: what the layers over a room (the HUD, the dialogue, the code lock, the
// mini-games) may ask of the room they were made for. GameScene implements it and hands
// itself to each such layer it makes; a layer made on its own has none and logs instead.
//
// The host is borrowed: the layers live inside their room, which outlives them. Each
// call may run level script, and the script may remove the calling layer: a caller that
// goes on afterwards holds a reference to itself.
// Depends on: engine (scene: Node, Sprite), core (EventType). Main thread.
#pragma once

#include <string>

#include "core/EventType.h"

namespace engine {
class Node;
class Sprite;
}  // namespace engine

class RoomHost {
public:
    // Runs the room's rule named like `node` (GameScene::clickwup over the room's own
    // lists). False when none ran (no rule of that name, a room that could not load) or
    // one of its gates stopped it.
    virtual bool runRule(engine::Node* node, EventType event) = 0;
    // Shows the room's mini-game window on its sub-game `name` (show), or hides it, with
    // the back arrow (GameScene::tanc).
    virtual void showWindow(const std::string& name, bool show) = 0;
    // Closes the code lock (GameScene::dismima).
    virtual void closeCodeLock() = 0;
    // The room forgets `item`, which leaves the inventory (GameScene::removeonewuplist).
    virtual void removeItem(engine::Sprite* item) = 0;
    // Asks for an interstitial; `force` takes it even before the room allows the next
    // (GameScene::tcguang).
    virtual void showInterstitial(bool force) = 0;

protected:
    ~RoomHost() = default;
};
