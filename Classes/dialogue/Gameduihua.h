// Gameduihua: the typed-out dialogue over a room. Reads dialogue `index` of
// the level's per-language script, types it one byte per frame, pages it to
// fit the box, and hands back to the level script when it closes.
#pragma once

#include "engine/scene/Scene.h"

class Gameduihua : public engine::Layer {
public:
    static engine::Ref<Gameduihua> create(int level, int index);
    virtual bool init(int level, int index);
    ~Gameduihua() override;

protected:
    Gameduihua() = default;
    // ... the implementation adds what it needs here.
};
