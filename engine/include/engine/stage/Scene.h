// Scene: the root of what is on screen. Layer: a full-screen node.
// Both cover the visible size with anchor (0, 0), so they sit with the Director
// that knows it, above the scene graph's nodes.
// Depends on: scene (Node, Director).
#pragma once

#include "engine/scene/Node.h"

namespace engine {

class Scene : public Node {
public:
    static Ref<Scene> create();
    bool init() override;

protected:
    Scene() = default;
};

class Layer : public Node {
public:
    static Ref<Layer> create();
    bool init() override;

protected:
    Layer() = default;
};

// A layer filled with one colour (fade overlays, backdrops).
class LayerColor : public Layer {
public:
    static Ref<LayerColor> create(Color4B color);
    static Ref<LayerColor> create(Color4B color, float width, float height);
    void draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) override;

protected:
    LayerColor() = default;
};

}  // namespace engine
