// Inputrd: the keypad code lock inside a room. Up to four digits, clear and
// confirm; the right code (or level 10's trap code) renames the room's
// "mima_sp" and runs its rule.
#pragma once

#include "engine/scene/Scene.h"

class Inputrd : public engine::Layer {
public:
    static engine::Ref<Inputrd> create(int level);
    virtual bool init(int level);
    ~Inputrd() override;
    // The room's scene root; confirming needs it.
    void setdmainnode(engine::Node* sceneRoot);

protected:
    Inputrd() = default;
    // ... the implementation adds what it needs here.
};
