/*
 * Turns a string into measured lines and then into one texture that is drawn as a single quad.
 * Changes to the text or the wrapping limits run relayout(), which picks the font, breaks the
 * lines, sets the content size and marks the texture dirty. The texture is rendered only when
 * getTexture() next finds it dirty, so several changes between two draws cost one render. Colour,
 * opacity and vertical alignment are applied in draw().
 */
#include "engine/ui/Label.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/base/Utf8.h"
#include "engine/io/ImageCodec.h"
#include "engine/scene/Sprite.h"
#include "ui/FontCache.h"
#include "ui/FontLayout.h"

namespace engine {
namespace {

TTF_Font* asFont(void* p) { return static_cast<TTF_Font*>(p); }

// Without a font: a full em for wide (CJK, kana, Hangul) characters, half otherwise.
float estimateWidth(std::string_view s, float em) {
    // With em = 20, two Latin letters and one kana give 10 + 10 + 20 = 40.
    float w = 0;
    for (uint32_t cp : utf8::decode(s)) w += (cp >= 0x1100 ? em : em / 2);
    return w;
}

float measureWithFont(TTF_Font* f, std::string_view s, float em) {
    std::string z(s);  // the font wants a C string
    int w = 0, h = 0;
    // A non-zero result means the font could not measure the run; the estimate keeps the layout
    // going.
    if (TTF_SizeUTF8(f, z.c_str(), &w, &h) != 0) return estimateWidth(s, em);
    return float(w);
}

}  // namespace

Ref<Label> Label::createWithTTF(const std::string& text, const std::string& fontFile,
                                float fontSize, const Size& dimensions, TextHAlignment hAlign,
                                TextVAlignment vAlign) {
    Ref<Label> l(new Label());
    l->text_ = text;
    l->fontFile_ = fontFile;
    l->fontSize_ = fontSize;
    l->dimensions_ = dimensions;
    l->hAlign_ = hAlign;
    l->vAlign_ = vAlign;
    l->relayout();
    return l;
}

void Label::setString(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    relayout();
}

void Label::setTextColor(const Color4B& color) { textColor_ = color; }  // a tint: no re-render

void Label::setAlignment(TextHAlignment h) { setAlignment(h, vAlign_); }

void Label::setAlignment(TextHAlignment h, TextVAlignment v) {
    if (h == hAlign_ && v == vAlign_) return;
    hAlign_ = h;
    vAlign_ = v;
    // Horizontal placement is baked into the pixels, so they must be rendered again; line breaks
    // and sizes do not depend on alignment, so no relayout is needed.
    textureDirty_ = true;
}

void Label::setMaxLineWidth(float width) {
    // Zero stands for no limit, and bad values fall back to it. Replacing NaN also lets the
    // equality test below work, as NaN never equals itself.
    if (!std::isfinite(width) || width < 0) width = 0;
    if (width == maxLineWidth_) return;
    maxLineWidth_ = width;
    relayout();
}

void Label::setLineBreakWithoutSpace(bool on) { breakAnywhere_ = on; }

void Label::setDimensions(float width, float height) {
    auto clean = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; };
    dimensions_ = Size(clean(width), clean(height));
    relayout();
}

void Label::relayout() {
    font_ = font::get(fontFile_, fontSize_);
    // At least 1, so the fallback line height and estimated widths never drop to zero for a bad
    // font size.
    const float em = std::isfinite(fontSize_) && fontSize_ > 1 ? fontSize_ : 1.0f;
    font::MeasureFn measure;
    if (TTF_Font* f = asFont(font_)) {
        lineHeight_ = float(TTF_FontLineSkip(f));
        fontHeight_ = TTF_FontHeight(f);
        measure = [f, em](std::string_view s) { return measureWithFont(f, s, em); };
    } else {
        lineHeight_ = std::ceil(em);
        fontHeight_ = int(lineHeight_);
        measure = [em](std::string_view s) { return estimateWidth(s, em); };
    }

    // The tighter of the two positive limits wins: 300 and a box width of 200 give 200, and 0 with
    // 200 also gives 200.
    float wrap = maxLineWidth_;
    if (dimensions_.width > 0)
        wrap = wrap > 0 ? std::min(wrap, dimensions_.width) : dimensions_.width;

    std::vector<font::LaidLine> laid =
        font::breakLines(font::wholeCharacters(text_), wrap, measure);
    lines_.clear();
    float widest = 0;
    for (auto& l : laid) {
        widest = std::max(widest, l.width);
        lines_.push_back({std::move(l.text), l.width});
    }
    // Empty text still has one line, so the label keeps one line's height at zero width. Three
    // lines of 24 give a height of 72.
    textSize_ = Size(widest, float(lines_.size()) * lineHeight_);
    // Each axis is decided alone: a fixed width can go with a height that follows the text.
    contentSize_ = Size(dimensions_.width > 0 ? dimensions_.width : textSize_.width,
                        dimensions_.height > 0 ? dimensions_.height : textSize_.height);
    textureDirty_ = true;
}

void Label::renderTexture() {
    // Cleared before the early returns, so text that cannot be drawn is not tried again on each
    // draw, only after the next change.
    textureDirty_ = false;
    texture_.reset();
    TTF_Font* f = asFont(font_);
    if (!f || textSize_.width <= 0) return;

    const SDL_Color white{255, 255, 255, 255};
    std::vector<SDL_Surface*> surfaces(lines_.size(), nullptr);
    // Starting sizes from the layout; the loop enlarges them because a rendered line can come out
    // wider or taller than its measured width and line height.
    int texW = int(std::ceil(std::max(contentSize_.width, textSize_.width)));
    int texH = int(std::ceil(textSize_.height));
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].text.empty()) continue;
        SDL_Surface* s = TTF_RenderUTF8_Blended(f, lines_[i].text.c_str(), white);
        SDL_Surface* rgba = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
        if (s) SDL_FreeSurface(s);
        if (!rgba) {
            ENGINE_WARN("font '%s': a line could not be rendered: %s", printable(fontFile_).c_str(),
                        printable(TTF_GetError()).c_str());
            // The slot stays null, so the other lines keep their index and with it their vertical
            // place.
            continue;
        }
        surfaces[i] = rgba;
        texW = std::max(texW, rgba->w);
        texH = std::max(texH, int(float(i) * lineHeight_) + rgba->h);
    }
    auto freeAll = [&] {
        for (SDL_Surface* s : surfaces)
            if (s) SDL_FreeSurface(s);
    };
    // Checked before the pixel buffer is allocated; the product is taken in 64 bits so that large
    // sides cannot overflow int.
    if (texW <= 0 || texH <= 0 || texW > kMaxImageSide || texH > kMaxImageSide ||
        int64_t(texW) * texH > kMaxImagePixels) {
        ENGINE_WARN("font '%s': text of %d x %d pixels is too large to draw",
                    printable(fontFile_).c_str(), texW, texH);
        freeAll();
        return;
    }

    // White everywhere, coverage in alpha: the draw colour does the tinting,
    // and filtering never pulls in dark fringes.
    std::vector<uint8_t> px(size_t(texW) * size_t(texH) * 4, 255);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 0;
    const float boxW = contentSize_.width;
    for (size_t i = 0; i < lines_.size(); ++i) {
        SDL_Surface* s = surfaces[i];
        if (!s) continue;
        float slack = boxW - float(s->w);
        int x0 = 0;
        if (hAlign_ == TextHAlignment::CENTER)
            x0 = int(std::lround(slack / 2));
        else if (hAlign_ == TextHAlignment::RIGHT)
            x0 = int(std::lround(slack));
        // A line wider than the box has negative slack; it starts at 0 instead of writing before
        // its row.
        x0 = std::clamp(x0, 0, std::max(0, texW - s->w));
        int y0 = int(float(i) * lineHeight_);
        SDL_LockSurface(s);
        for (int y = 0; y < s->h && y0 + y < texH; ++y) {
            // Source rows are stepped by pitch, which may include padding, while the destination
            // rows are tightly packed at texW pixels.
            const uint8_t* src = static_cast<const uint8_t*>(s->pixels) + size_t(y) * s->pitch;
            uint8_t* dst = px.data() + (size_t(y0 + y) * texW + x0) * 4;
            for (int x = 0; x < s->w && x0 + x < texW; ++x) {
                unsigned a = src[x * 4 + 3], b = dst[x * 4 + 3];
                // Coverage is combined so that it cannot pass 255: 128 over 128 gives 128 + 63 =
                // 191.
                dst[x * 4 + 3] = uint8_t(a + b * (255 - a) / 255);  // lines may overlap a little
            }
        }
        SDL_UnlockSurface(s);
    }
    freeAll();
    texture_ = Texture::createWithPixels(texW, texH, std::move(px));
    texture_->setName(fontFile_);
}

// The pointer is borrowed and lasts until the next render replaces the texture. It is null when
// there is no font or nothing to show.
Texture* Label::getTexture() {
    if (textureDirty_) renderTexture();
    return texture_.get();
}

void Label::draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) {
    Texture* tex = getTexture();
    if (!tex) return;
    const float boxH = contentSize_.height, textH = textSize_.height;
    // The text's upper edge, with y growing upwards: a box of 100 and text of 40 give 100 for top,
    // 70 for centre and 40 for bottom.
    float top = boxH;
    if (vAlign_ == TextVAlignment::CENTER)
        top = (boxH + textH) / 2;
    else if (vAlign_ == TextVAlignment::BOTTOM)
        top = textH;
    const float w = float(tex->getPixelsWide()), h = float(tex->getPixelsHigh());
    // Products are scaled back to 0..255, so 255 leaves the other factor unchanged and 200 with
    // 128 gives 100.
    Color4B c{uint8_t(textColor_.r * color_.r / 255), uint8_t(textColor_.g * color_.g / 255),
              uint8_t(textColor_.b * color_.b / 255), uint8_t(textColor_.a * opacity / 255)};
    // Hung from the top edge, so a texture taller than the laid-out text extends downwards and the
    // first line stays in place.
    addTexturedQuad(queue, toWorld, tex, Rect(0, top - h, w, h), Rect(0, 0, w, h), c);
}

}  // namespace engine
