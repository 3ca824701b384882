/*
 * Draws one sprite frame over the content size, either stretched whole or cut into nine pieces
 * whose corners keep their size. Loading an image or leaving scale9 mode sets the content size,
 * and draw() fills it. The cap insets are stored as given: setCapInsets() runs
 * effectiveCapInsets() only to decide on a warning, and addNineSliceQuads() runs it again on each
 * draw, so they adapt when the frame changes. Button draws through the same nine-slice function.
 */
#include "engine/ui/ImageView.h"

#include <algorithm>

#include "engine/base/Log.h"

namespace engine::ui {

Ref<ImageView> ImageView::create() {
    Ref<ImageView> v(new ImageView());
    if (!v->init()) return nullptr;
    return v;
}

Ref<ImageView> ImageView::create(const std::string& image, TextureResType type) {
    auto v = create();
    if (v) v->loadTexture(image, type);
    return v;
}

void ImageView::loadTexture(const std::string& image, TextureResType type) {
    bool missing = false;
    Ref<SpriteFrame> f = loadFrame(image, type, &missing);
    // The name is kept even when no frame came back; the view then draws nothing and keeps its
    // size.
    imageName_ = image;
    frame_ = f;
    if (!f) return;
    // A missing image keeps the size the author gave, so the layout stays put.
    if (missing && contentSize_.width > 0 && contentSize_.height > 0) return;
    // Outside scale9 mode the view takes the image's size. In scale9 mode it does so only when it
    // has no usable size yet, since the size is then the box to fill.
    if (!scale9_ || contentSize_.width <= 0 || contentSize_.height <= 0)
        setContentSize(f->getOriginalSize());
}

// Null clears both image and name but leaves the content size as it was.
void ImageView::loadTexture(SpriteFrame* frame) {
    frame_ = frame;
    imageName_ = frame ? frame->getName() : std::string();
    if (frame && (!scale9_ || contentSize_.width <= 0 || contentSize_.height <= 0))
        setContentSize(frame->getOriginalSize());
}

void ImageView::setScale9Enabled(bool on) {
    scale9_ = on;
    // Back to the plain image: its own size again.
    if (!on && frame_) setContentSize(frame_->getOriginalSize());
}

void ImageView::setCapInsets(const Rect& insets) {
    capInsets_ = insets;
    bool clamped = false;
    // Without a frame there is nothing to compare with, so insets set before the image loads are
    // accepted without a warning.
    if (frame_) effectiveCapInsets(insets, frame_->getOriginalSize(), &clamped);
    if (clamped)
        logLine(LogLevel::Warn, "tenrooms",
                "image '%s': cap insets %g,%g,%g,%g leave the %gx%g image; clamped",
                printable(imageName_).c_str(), insets.origin.x, insets.origin.y, insets.size.width,
                insets.size.height, frame_->getOriginalSize().width,
                frame_->getOriginalSize().height);
}

void ImageView::draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) {
    if (!frame_) return;
    Color4B c{color_.r, color_.g, color_.b, opacity};
    Rect dest(0, 0, contentSize_.width, contentSize_.height);
    if (scale9_)
        addNineSliceQuads(queue, toWorld, frame_, capInsets_, dest, c);
    else
        addTexturedQuad(queue, toWorld, frame_->getTexture(), dest, frame_->getRect(), c);
}

// Insets are the stretchable middle, measured from the image's top left corner. An all-zero
// rectangle counts as not set and gives the middle third, without reporting a clamp: a 90x60 image
// yields (30, 20, 30, 20).
Rect effectiveCapInsets(const Rect& in, const Size& image, bool* clamped) {
    if (clamped) *clamped = false;
    float w = image.width, h = image.height;
    if (in.size.width == 0 && in.size.height == 0 && in.origin.x == 0 && in.origin.y == 0)
        return Rect(w / 3, h / 3, w / 3, h / 3);
    // The far edge is clamped from the near one upwards, so the size cannot go negative. On an
    // image 64 wide, x 20 and width 100 become x 20 and width 44.
    float x0 = std::clamp(in.getMinX(), 0.0f, w), x1 = std::clamp(in.getMaxX(), x0, w);
    float y0 = std::clamp(in.getMinY(), 0.0f, h), y1 = std::clamp(in.getMaxY(), y0, h);
    Rect r(x0, y0, x1 - x0, y1 - y0);
    if (clamped) *clamped = !(r == in);
    return r;
}

// Returns the number of quads queued, from 0 to 9; a null frame or one without a texture gives 0.
int addNineSliceQuads(RenderQueue& queue, const AffineTransform& t, SpriteFrame* frame,
                      const Rect& capInsets, const Rect& dest, Color4B color) {
    if (!frame || !frame->getTexture()) return 0;
    const Rect& fr = frame->getRect();
    float iw = fr.size.width, ih = fr.size.height;
    Rect ci = effectiveCapInsets(capInsets, fr.size);
    float left = ci.getMinX(), right = iw - ci.getMaxX();
    float top = ci.getMinY(), bottom = ih - ci.getMaxY();

    // Caps keep their size; when the box is smaller than both caps they share it.
    float W = dest.size.width, H = dest.size.height;
    // left, right, top and bottom stay in texture pixels for the source cuts; these copies are the
    // drawn sizes and may shrink.
    float dl = left, dr = right, db = bottom, dt = top;
    // Shared in proportion: caps of 20 and 40 in a box 30 wide draw as 10 and 20, and the middle
    // column vanishes. The sum must be above zero because it is the divisor.
    if (left + right > W && left + right > 0) {
        dl = W * left / (left + right);
        dr = W - dl;
    }
    if (top + bottom > H && top + bottom > 0) {
        dt = H * top / (top + bottom);
        db = H - dt;
    }
    // Node space: x left to right, y bottom to top.
    const float lx[4] = {dest.getMinX(), dest.getMinX() + dl, dest.getMaxX() - dr, dest.getMaxX()};
    const float ly[4] = {dest.getMinY(), dest.getMinY() + db, dest.getMaxY() - dt, dest.getMaxY()};
    // Texture pixels: x left to right, y top to bottom (bottom row first to match ly).
    const float tx[4] = {fr.getMinX(), fr.getMinX() + left, fr.getMaxX() - right, fr.getMaxX()};
    // These values fall as the row rises, which is why the height below is ty[row] - ty[row + 1]
    // and the source rectangle starts at ty[row + 1], its upper edge.
    const float ty[4] = {fr.getMaxY(), fr.getMaxY() - bottom, fr.getMinY() + top, fr.getMinY()};
    int n = 0;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            float lw = lx[col + 1] - lx[col], lh = ly[row + 1] - ly[row];
            float tw = tx[col + 1] - tx[col], th = ty[row] - ty[row + 1];
            // Zero-sized pieces are normal here: a cap of 0, or a middle squeezed out by the caps.
            if (lw <= 0 || lh <= 0 || tw <= 0 || th <= 0) continue;
            addTexturedQuad(queue, t, frame->getTexture(), Rect(lx[col], ly[row], lw, lh),
                            Rect(tx[col], ty[row + 1], tw, th), color);
            ++n;
        }
    }
    return n;
}

}  // namespace engine::ui
