/*
 * Draws one row of text from a grid texture whose equal cells hold consecutive code points, left
 * to right and then top to bottom. Setting the text decodes it into a list of code points; the
 * content size follows from the length of that list, the cell size and the kerning. Drawing walks
 * the same list, finds the cell for each code point and queues a quad where there is one.
 */
#include "engine/ui/LabelAtlas.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/base/Utf8.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "ui/FontLayout.h"

namespace engine {

Ref<LabelAtlas> LabelAtlas::create(const std::string& text, const std::string& charMapFile,
                                   int itemWidth, int itemHeight, int startChar) {
    Ref<LabelAtlas> l(new LabelAtlas());
    l->file_ = charMapFile;
    l->itemWidth_ = itemWidth;
    l->itemHeight_ = itemHeight;
    l->startChar_ = startChar;
    l->texture_ = TextureCache::getInstance()->addImage(charMapFile);
    if (itemWidth <= 0 || itemHeight <= 0)
        ENGINE_WARN("char map '%s': cell size %d x %d is not usable; the label draws nothing",
                    printable(charMapFile).c_str(), itemWidth, itemHeight);
    l->setString(text);
    return l;
}

void LabelAtlas::setString(const std::string& text) {
    text_ = text;
    chars_ = utf8::decode(font::wholeCharacters(text));
    // Everything sits on one row, so newlines are dropped here and take up no slot.
    chars_.erase(std::remove(chars_.begin(), chars_.end(), uint32_t('\n')), chars_.end());
    updateSize();
}

void LabelAtlas::setAdditionalKerning(float kerning) {
    kerning_ = std::isfinite(kerning) ? kerning : 0.0f;
    updateSize();
}

int LabelAtlas::getCellCount() const {
    if (!texture_ || texture_->isMissingMarker() || itemWidth_ <= 0 || itemHeight_ <= 0) return 0;
    return (texture_->getPixelsWide() / itemWidth_) * (texture_->getPixelsHigh() / itemHeight_);
}

void LabelAtlas::updateSize() {
    const float n = float(chars_.size());
    // Kerning counts only between characters: 3 cells of width 10 with kerning 2 give 3 * 10 + 2 *
    // 2 = 34. A strongly negative kerning can take this below zero, hence the clamp on the next
    // line.
    const float w = n > 0 ? n * float(std::max(itemWidth_, 0)) + (n - 1) * kerning_ : 0.0f;
    contentSize_ = Size(std::max(w, 0.0f), float(std::max(itemHeight_, 0)));
}

void LabelAtlas::draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) {
    if (!texture_ || itemWidth_ <= 0 || itemHeight_ <= 0) return;
    const Color4B c{color_.r, color_.g, color_.b, opacity};
    const float iw = float(itemWidth_), ih = float(itemHeight_);
    // The marker has no grid to index, so every character shows the whole marker in its own slot.
    if (texture_->isMissingMarker()) {
        const Rect whole(0, 0, float(texture_->getPixelsWide()), float(texture_->getPixelsHigh()));
        for (size_t i = 0; i < chars_.size(); ++i)
            addTexturedQuad(queue, toWorld, texture_, Rect(float(i) * (iw + kerning_), 0, iw, ih),
                            whole, c);
        return;
    }
    const int cols = texture_->getPixelsWide() / itemWidth_;
    const int cells = getCellCount();
    for (size_t i = 0; i < chars_.size(); ++i) {
        const int64_t cell = int64_t(chars_[i]) - startChar_;
        // A texture narrower than one cell gives cols = 0 and cells = 0, so this test also keeps
        // the division by cols below from being reached.
        if (cell < 0 || cell >= cells) {
            // A space without a cell is silent; other code points are reported once per label, not
            // once per frame. Their slot stays empty, because x depends on i alone.
            if (chars_[i] != ' ' && loggedMissing_.insert(chars_[i]).second)
                ENGINE_WARN("char map '%s' has no cell for U+%04X", printable(file_).c_str(),
                            unsigned(chars_[i]));
            continue;
        }
        // With startChar 48 and 4 columns, '6' (54) is cell 6: row 1, column 2.
        const int64_t row = cell / cols, col = cell % cols;
        const Rect cellRect(float(col) * iw, float(row) * ih, iw, ih);
        addTexturedQuad(queue, toWorld, texture_, Rect(float(i) * (iw + kerning_), 0, iw, ih),
                        cellRect, c);
    }
}

}  // namespace engine
