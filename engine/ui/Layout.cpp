/*
 * A container widget that can fill its area with a solid colour and clip what is drawn inside it.
 * visit() puts the clip around both the regular node visit and the overlay, and draw() supplies
 * the background through addSolidQuad().
 */
#include "engine/ui/Layout.h"

#include <cmath>

namespace engine::ui {

Layout::Layout() { anchor_ = Vec2(0, 0); }

Ref<Layout> Layout::create() {
    Ref<Layout> l(new Layout());
    if (!l->init()) return nullptr;
    return l;
}

Rect Layout::getClippingRectInWorld() const {
    return getNodeToWorldTransform().applyToRect(
        Rect(0, 0, contentSize_.width, contentSize_.height));
}

void Layout::visit(RenderQueue& queue, const AffineTransform& parentToWorld,
                   uint8_t parentOpacity) {
    if (!visible_) return;
    // This transform and opacity serve the clip and the overlay. Node::visit() is handed the
    // parent's values instead.
    AffineTransform toWorld = parentToWorld * getNodeToParentTransform();
    uint8_t opacity = uint8_t(std::lround(opacity_ * parentOpacity / 255.0f));
    if (clipping_)
        queue.pushClip(toWorld.applyToRect(Rect(0, 0, contentSize_.width, contentSize_.height)));
    Node::visit(queue, parentToWorld, parentOpacity);
    drawOverlay(queue, toWorld, opacity);
    // Must match the push above under the same condition, or the clip would leak to nodes visited
    // later.
    if (clipping_) queue.popClip();
}

void Layout::draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) {
    if (bgType_ != BackGroundColorType::SOLID) return;
    // The two opacities multiply: 128 with 128 gives 64.
    uint8_t a = uint8_t(std::lround(opacity * bgOpacity_ / 255.0f));
    addSolidQuad(queue, toWorld, Rect(0, 0, contentSize_.width, contentSize_.height),
                 Color4B{bgColor_.r, bgColor_.g, bgColor_.b, a});
}

void addSolidQuad(RenderQueue& queue, const AffineTransform& t, const Rect& r, Color4B c) {
    if (r.size.width <= 0 || r.size.height <= 0) return;
    // Each corner is transformed by itself, so a rotated or skewed layout keeps its true shape.
    Vec2 p[4] = {t.apply({r.getMinX(), r.getMinY()}), t.apply({r.getMaxX(), r.getMinY()}),
                 t.apply({r.getMaxX(), r.getMaxY()}), t.apply({r.getMinX(), r.getMaxY()})};
    Vertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = Vertex{p[i].x, p[i].y, c, 0, 0};
    queue.addQuad(nullptr, v);
}

}  // namespace engine::ui
