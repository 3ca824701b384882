/*
 * Holds one named image per button state and chooses among them at draw time, so a change of state
 * needs no reload. The texture loaders all go through load(), where only the normal image can set
 * the content size. Drawing falls back to the normal image where a state has none of its own and
 * stretches the choice to the content size.
 */
#include "engine/ui/Button.h"

#include "engine/ui/ImageView.h"

namespace engine::ui {

Button::Button() = default;

Ref<Button> Button::create() {
    Ref<Button> b(new Button());
    if (!b->init()) return nullptr;
    return b;
}

Ref<Button> Button::create(const std::string& normal, const std::string& pressed,
                           const std::string& disabled, TextureResType type) {
    auto b = create();
    if (b) b->loadTextures(normal, pressed, disabled, type);
    return b;
}

bool Button::init() {
    if (!Widget::init()) return false;
    setTouchEnabled(true);
    return true;
}

void Button::loadTextures(const std::string& normal, const std::string& pressed,
                          const std::string& disabled, TextureResType type) {
    loadTextureNormal(normal, type);
    loadTexturePressed(pressed, type);
    loadTextureDisabled(disabled, type);
}

void Button::loadTextureNormal(const std::string& name, TextureResType type) {
    load(NORMAL, name, type);
}

void Button::loadTexturePressed(const std::string& name, TextureResType type) {
    load(PRESSED, name, type);
}

void Button::loadTextureDisabled(const std::string& name, TextureResType type) {
    load(DISABLED, name, type);
}

void Button::load(State state, const std::string& name, TextureResType type) {
    bool missing = false;
    images_[state].name = name;
    images_[state].frame = loadFrame(name, type, &missing);
    // A pressed or disabled image of another size is drawn into the box the normal image set.
    if (state != NORMAL || !images_[NORMAL].frame) return;
    bool hasSize = contentSize_.width > 0 && contentSize_.height > 0;
    // A missing image keeps the size the author gave, so the layout stays put.
    if (missing && hasSize) return;
    // With nine-slice on, a size already set is kept; a zero width or height counts as no size and
    // takes the image's own.
    if (!scale9_ || !hasSize) setContentSize(images_[NORMAL].frame->getOriginalSize());
}

void Button::setScale9Enabled(bool on) {
    scale9_ = on;
    if (!on && images_[NORMAL].frame) setContentSize(images_[NORMAL].frame->getOriginalSize());
}

// Not bright wins over highlighted. The pointer is borrowed from images_ and is null when neither
// the state nor NORMAL has a frame.
SpriteFrame* Button::getShownFrame() const {
    SpriteFrame* normal = images_[NORMAL].frame.get();
    if (!bright_) return images_[DISABLED].frame ? images_[DISABLED].frame.get() : normal;
    if (highlighted_ && images_[PRESSED].frame) return images_[PRESSED].frame.get();
    return normal;
}

void Button::draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) {
    SpriteFrame* f = getShownFrame();
    if (!f) return;
    float w = contentSize_.width, h = contentSize_.height;
    Rect dest(0, 0, w, h);
    if (zoomOnPress_ && highlighted_ && bright_) {
        // Grows about the centre and leaves the content size alone: w = 100 and zoomScale_ = 0.1
        // give z = 1.1, x = -5 and width 110.
        float z = 1 + zoomScale_;
        dest = Rect(w * (1 - z) / 2, h * (1 - z) / 2, w * z, h * z);
    }
    Color4B c{color_.r, color_.g, color_.b, opacity};
    if (scale9_)
        addNineSliceQuads(queue, toWorld, f, capInsets_, dest, c);
    else
        addTexturedQuad(queue, toWorld, f->getTexture(), dest, f->getRect(), c);
}

}  // namespace engine::ui
