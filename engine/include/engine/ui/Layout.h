// Layout: a widget that holds other nodes, with optional clipping (children are
// drawn, and touched, only inside its rectangle) and an optional solid
// background colour. Anchor (0, 0); touch off by default.
//
// The clip is the layout's rectangle mapped to design space; a rotated layout
// clips to the bounding box of its rectangle. Clips nest by intersection.
// Depends on: ui (Widget), render (RenderQueue).
#pragma once

#include "engine/ui/Widget.h"

namespace engine::ui {

class Layout : public Widget {
public:
    enum class BackGroundColorType { NONE, SOLID };

    static Ref<Layout> create();

    void setClippingEnabled(bool on) { clipping_ = on; }
    bool isClippingEnabled() const { return clipping_; }
    // The rectangle children are clipped to, in design space.
    Rect getClippingRectInWorld() const;

    void setBackGroundColorType(BackGroundColorType t) { bgType_ = t; }
    BackGroundColorType getBackGroundColorType() const { return bgType_; }
    void setBackGroundColor(const Color3B& c) { bgColor_ = c; }
    const Color3B& getBackGroundColor() const { return bgColor_; }
    // Background opacity on top of the node's own (cascading) opacity.
    void setBackGroundColorOpacity(uint8_t o) { bgOpacity_ = o; }
    uint8_t getBackGroundColorOpacity() const { return bgOpacity_; }

    void visit(RenderQueue& queue, const AffineTransform& parentToWorld,
               uint8_t parentOpacity) override;
    void draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) override;

protected:
    Layout();
    // Drawn after the children, inside the clip (scroll bars).
    virtual void drawOverlay(RenderQueue& /*queue*/, const AffineTransform& /*toWorld*/,
                             uint8_t /*opacity*/) {}

    bool clipping_ = false;
    BackGroundColorType bgType_ = BackGroundColorType::NONE;
    Color3B bgColor_;
    uint8_t bgOpacity_ = 255;
};

// An untextured quad over `local` (node space) in one colour.
void addSolidQuad(RenderQueue& queue, const AffineTransform& toWorld, const Rect& local,
                  Color4B color);

}  // namespace engine::ui
