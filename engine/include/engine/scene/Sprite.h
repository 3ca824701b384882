// Sprite: draws a rectangle of a texture, given directly, by image file,
// by a region of an image, or by an atlas frame name. A missing image or
// frame draws the visible missing marker (the caches log the name once).
// Depends on: scene (Node), render (Texture), assets (caches).
#pragma once

#include <string>

#include "engine/render/Texture.h"
#include "engine/scene/Node.h"

namespace engine {

// A named rectangle inside a texture (pixels, origin top left).
class SpriteFrame : public RefCounted {
public:
    static Ref<SpriteFrame> create(Texture* texture, const Rect& rectInPixels);
    Texture* getTexture() const { return texture_.get(); }
    const Rect& getRect() const { return rect_; }
    Size getOriginalSize() const { return rect_.size; }
    const std::string& getName() const { return name_; }
    void setName(const std::string& n) { name_ = n; }

private:
    SpriteFrame() = default;
    Ref<Texture> texture_;
    Rect rect_;
    std::string name_;
};

class Sprite : public Node {
public:
    static Ref<Sprite> create();
    static Ref<Sprite> create(const std::string& imageFile);
    static Ref<Sprite> create(const std::string& imageFile, const Rect& rectInPixels);
    static Ref<Sprite> createWithTexture(Texture* texture);
    static Ref<Sprite> createWithTexture(Texture* texture, const Rect& rectInPixels);
    static Ref<Sprite> createWithSpriteFrame(SpriteFrame* frame);
    static Ref<Sprite> createWithSpriteFrameName(const std::string& frameName);

    // Frame change: the content size follows the new frame.
    void setSpriteFrame(SpriteFrame* frame);
    void setSpriteFrame(const std::string& frameName);
    SpriteFrame* getSpriteFrame() const { return frame_.get(); }
    void setTexture(const std::string& imageFile);
    void setTexture(Texture* texture);
    Texture* getTexture() const { return frame_ ? frame_->getTexture() : nullptr; }
    Rect getTextureRect() const { return frame_ ? frame_->getRect() : Rect(); }

    void setFlippedX(bool f) { flipX_ = f; }
    void setFlippedY(bool f) { flipY_ = f; }
    bool isFlippedX() const { return flipX_; }
    bool isFlippedY() const { return flipY_; }

    void draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) override;

protected:
    Sprite();
    Ref<SpriteFrame> frame_;
    bool flipX_ = false, flipY_ = false;
};

// Adds one textured quad covering `local` (node space) with texture rect
// `texRect` (pixels) to the queue. Shared by sprites, nine-slice and labels.
void addTexturedQuad(RenderQueue& queue, const AffineTransform& toWorld, Texture* texture,
                     const Rect& local, const Rect& texRect, Color4B color, bool flipX = false,
                     bool flipY = false);

}  // namespace engine
