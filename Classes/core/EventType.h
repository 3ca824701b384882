// How a rule run was triggered; decides whether a change list is applied,
// applied and remembered, or undone. GameScene takes it over as GameScene::EventType.
//
// Depends on: nothing.
#pragma once

enum class EventType {
    Tap = 0,       // a tap on a room object, or a trigger from another layer
    Select = 1,    // an inventory item taken in hand
    Deselect = 2,  // an item put away
};
