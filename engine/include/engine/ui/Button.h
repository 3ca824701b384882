// Button: a widget with a normal, a pressed and a disabled image, each from a
// file or an atlas frame and each reloadable at any time (the language switch
// swaps button artwork). An empty name means "no image" for that state: the
// normal image stands in for a missing pressed or disabled one.
//
// Shown: the disabled image while not bright, the pressed image while
// highlighted (finger down and inside), the normal image otherwise. With the
// pressed action on, the shown image is drawn zoomed by (1 + zoom scale) about
// the button's centre while pressed; the node's own scale is left to the game,
// whose handlers run their own scale actions on the button.
// The content size follows the normal image unless nine-slice is on.
// Touch on by default. Anchor (0.5, 0.5).
// Depends on: ui (Widget, ImageView for the nine-slice).
#pragma once

#include <string>

#include "engine/ui/Widget.h"

namespace engine::ui {

class Button : public Widget {
public:
    static Ref<Button> create();
    static Ref<Button> create(const std::string& normal, const std::string& pressed = "",
                              const std::string& disabled = "",
                              TextureResType type = TextureResType::LOCAL);

    void loadTextures(const std::string& normal, const std::string& pressed,
                      const std::string& disabled, TextureResType type = TextureResType::LOCAL);
    void loadTextureNormal(const std::string& name, TextureResType type = TextureResType::LOCAL);
    void loadTexturePressed(const std::string& name, TextureResType type = TextureResType::LOCAL);
    void loadTextureDisabled(const std::string& name, TextureResType type = TextureResType::LOCAL);
    const std::string& getNormalImageName() const { return images_[NORMAL].name; }
    const std::string& getPressedImageName() const { return images_[PRESSED].name; }
    const std::string& getDisabledImageName() const { return images_[DISABLED].name; }
    // The frame drawn right now (null when the button has no image at all).
    SpriteFrame* getShownFrame() const;

    void setPressedActionEnabled(bool on) { zoomOnPress_ = on; }
    bool isPressedActionEnabled() const { return zoomOnPress_; }
    // Extra scale while pressed (default 0.1: drawn at 110 %).
    void setZoomScale(float s) { zoomScale_ = s; }
    float getZoomScale() const { return zoomScale_; }

    void setScale9Enabled(bool on);
    bool isScale9Enabled() const { return scale9_; }
    void setCapInsets(const Rect& insets) { capInsets_ = insets; }
    const Rect& getCapInsets() const { return capInsets_; }

    void draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) override;

protected:
    Button();
    bool init() override;

private:
    enum State { NORMAL = 0, PRESSED = 1, DISABLED = 2 };
    struct Image {
        std::string name;
        Ref<SpriteFrame> frame;
    };
    void load(State state, const std::string& name, TextureResType type);

    Image images_[3];
    bool zoomOnPress_ = false;
    float zoomScale_ = 0.1f;
    bool scale9_ = false;
    Rect capInsets_;
};

}  // namespace engine::ui
