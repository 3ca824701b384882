// ImageView: a widget that shows one image (a file or an atlas frame), either
// stretched over its content size or as a nine-slice: the corners keep their
// pixel size, the edges stretch one way and the centre both ways.
//
// Cap insets are the centre rectangle, in pixels of the image, x from the left
// and y from the top: left cap = x, right cap = width - (x + w), top cap = y,
// bottom cap = height - (y + h). Caps of 0 px are fine (x = 1, w = width - 1 has
// no right column). A zero rectangle means the middle third. Insets that leave
// the image are clamped to it with a log line naming the image.
// The content size follows the image unless nine-slice is on; it can be set at
// any time (without nine-slice the image is stretched to it). Touch off by default.
// Depends on: ui (Widget), scene (Sprite: addTexturedQuad).
#pragma once

#include <string>

#include "engine/ui/Widget.h"

namespace engine::ui {

class ImageView : public Widget {
public:
    static Ref<ImageView> create();
    static Ref<ImageView> create(const std::string& image,
                                 TextureResType type = TextureResType::LOCAL);

    // Loads the image; a missing one shows the missing marker (the caches log it).
    void loadTexture(const std::string& image, TextureResType type = TextureResType::LOCAL);
    // Shows an existing frame (null clears the image).
    void loadTexture(SpriteFrame* frame);
    const std::string& getImageName() const { return imageName_; }
    SpriteFrame* getSpriteFrame() const { return frame_.get(); }
    // Size of the image in pixels (zero without one).
    Size getImageSize() const { return frame_ ? frame_->getOriginalSize() : Size(); }

    void setScale9Enabled(bool on);
    bool isScale9Enabled() const { return scale9_; }
    void setCapInsets(const Rect& insets);
    const Rect& getCapInsets() const { return capInsets_; }

    void draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) override;

protected:
    ImageView() = default;

private:
    Ref<SpriteFrame> frame_;
    std::string imageName_;
    bool scale9_ = false;
    Rect capInsets_;
};

// The cap insets actually used for an image of `image` pixels: a zero rectangle
// becomes the middle third; anything outside the image is clamped into it
// (*clamped set when that happened).
Rect effectiveCapInsets(const Rect& insets, const Size& image, bool* clamped = nullptr);

// Adds the nine-slice of `frame` over `dest` (node space); empty slices are
// skipped. Returns the number of quads added.
int addNineSliceQuads(RenderQueue& queue, const AffineTransform& toWorld, SpriteFrame* frame,
                      const Rect& capInsets, const Rect& dest, Color4B color);

}  // namespace engine::ui
