/*
 * Builds the containers of the stage: a scene, a layer and a layer filled with one colour. Each
 * create() puts the new object in a Ref before running init(), so when init() fails the caller
 * gets null and the Ref lets go of the object. Scenes and layers take their size from the Director
 * at creation.
 */
#include "engine/stage/Scene.h"

#include "engine/stage/Director.h"

namespace engine {

Ref<Scene> Scene::create() {
    Ref<Scene> s(new Scene());
    if (!s->init()) return nullptr;
    return s;
}

bool Scene::init() {
    setAnchorPoint(Vec2(0, 0));
    setContentSize(Director::getInstance()->getVisibleSize());
    return true;
}

Ref<Layer> Layer::create() {
    Ref<Layer> l(new Layer());
    if (!l->init()) return nullptr;
    return l;
}

bool Layer::init() {
    setAnchorPoint(Vec2(0, 0));
    setContentSize(Director::getInstance()->getVisibleSize());
    return true;
}

Ref<LayerColor> LayerColor::create(Color4B c) {
    Size s = Director::getInstance()->getVisibleSize();
    return create(c, s.width, s.height);
}

Ref<LayerColor> LayerColor::create(Color4B c, float w, float h) {
    Ref<LayerColor> l(new LayerColor());
    if (!l->init()) return nullptr;
    // Layer::init() sets the visible size, so the caller's size goes on after it.
    l->setContentSize(Size(w, h));
    l->setColor(Color3B{c.r, c.g, c.b});
    l->setOpacity(c.a);
    return l;
}

void LayerColor::draw(RenderQueue& q, const AffineTransform& t, uint8_t opacity) {
    Color4B col{color_.r, color_.g, color_.b, opacity};
    float w = contentSize_.width, h = contentSize_.height;
    Vertex v[4];
    Vec2 p[4] = {t.apply({0, 0}), t.apply({w, 0}), t.apply({w, h}), t.apply({0, h})};
    for (int i = 0; i < 4; ++i) v[i] = Vertex{p[i].x, p[i].y, col, 0, 0};
    q.addQuad(nullptr, v);
}

}  // namespace engine
