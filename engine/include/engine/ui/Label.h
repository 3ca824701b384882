// Label: text drawn with a TTF font, laid out in lines and measured for real.
//
// Layout happens inside every setter, so getContentSize() and
// getStringNumLines() are right straight after setString(), without a frame
// step (the dialogue trims its text until the height fits). The pixels are
// rendered lazily, once per change, into one texture drawn as one quad.
//
// - Width: the widest line; height: lines x line height. Empty text still
//   measures one (empty) line, so dividing by the height is always safe.
// - Lines break at "\n" and, with a maximum line width, by the Unicode
//   line-breaking rules (engine/ui/LineBreaks.h) with the font's own advances:
//   each line is the longest run that fits up to a break opportunity, so Latin
//   words stay whole, CJK breaks between characters, closing punctuation never
//   starts a line and opening punctuation never ends one. A word longer than
//   the line breaks between characters; no line is wider than the maximum,
//   except a single character wider than it, which gets its own line.
// - Only whole UTF-8 characters are laid out: a partial sequence at the end
//   (text typed byte by byte) and stray bytes are skipped; getString() still
//   returns exactly what was set.
// - A font that cannot be opened is logged once by file name; the label then
//   draws nothing but keeps an estimated size (font size per line, a full or
//   half em per character), so layouts that depend on it still work.
// - setDimensions / setContentSize fix the box the lines are aligned in (0 =
//   fit the text); a fixed width also wraps. Without a fixed box the vertical
//   alignment has no room to act.
// - The text is rendered white and tinted by the text colour times the node
//   colour, so either may carry the colour (scene files use the node colour).
// Depends on: scene (Node, Sprite quads), render (Texture), SDL_ttf through the
// ui module's font cache, io (FileUtils).
#pragma once

#include <string>
#include <vector>

#include "engine/render/Texture.h"
#include "engine/scene/Node.h"

namespace engine {

enum class TextHAlignment { LEFT, CENTER, RIGHT };
enum class TextVAlignment { TOP, CENTER, BOTTOM };

class Label : public Node {
public:
    // One laid-out line and its measured width in pixels.
    struct Line {
        std::string text;
        float width = 0;
    };

    // Never null: a missing font gives a label that measures but draws nothing.
    static Ref<Label> createWithTTF(const std::string& text, const std::string& fontFile,
                                    float fontSize, const Size& dimensions = Size(),
                                    TextHAlignment hAlign = TextHAlignment::LEFT,
                                    TextVAlignment vAlign = TextVAlignment::TOP);

    void setString(const std::string& text);
    // Exactly the bytes last set (partial characters included).
    const std::string& getString() const { return text_; }

    // Font file (asset name) and pixel size.
    const std::string& getFontFile() const { return fontFile_; }
    float getFontSize() const { return fontSize_; }
    // False when the font could not be opened (the label then draws nothing).
    bool hasFont() const { return font_ != nullptr; }

    void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return textColor_; }

    void setAlignment(TextHAlignment h);
    void setAlignment(TextHAlignment h, TextVAlignment v);
    void setHorizontalAlignment(TextHAlignment h) { setAlignment(h, vAlign_); }
    void setVerticalAlignment(TextVAlignment v) { setAlignment(hAlign_, v); }
    TextHAlignment getHorizontalAlignment() const { return hAlign_; }
    TextVAlignment getVerticalAlignment() const { return vAlign_; }

    // 0 = no wrapping (only "\n" breaks lines).
    void setMaxLineWidth(float width);
    float getMaxLineWidth() const { return maxLineWidth_; }
    // Kept for scene files and callers that ask for breaks in text without
    // spaces: the rules above already give them, so it changes no layout.
    void setLineBreakWithoutSpace(bool on);
    bool isLineBreakWithoutSpace() const { return breakAnywhere_; }

    // Fixed box (0 in either direction = fit the text); see the banner.
    void setDimensions(float width, float height);
    Size getDimensions() const { return dimensions_; }
    void setContentSize(const Size& size) override { setDimensions(size.width, size.height); }

    int getStringNumLines() const { return int(lines_.size()); }
    const std::vector<Line>& getLines() const { return lines_; }
    // Distance from one line's top to the next (the font's line skip).
    float getLineHeight() const { return lineHeight_; }
    // Size of the laid-out text alone (the content size unless a box is fixed).
    Size getTextSize() const { return textSize_; }

    // The rendered text (built now if out of date); null when nothing shows.
    Texture* getTexture();

    void draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) override;

protected:
    Label() = default;

private:
    void relayout();
    void renderTexture();

    std::string text_;
    std::string fontFile_;
    float fontSize_ = 18;
    void* font_ = nullptr;  // borrowed from the font cache (a TTF_Font)
    Color4B textColor_{255, 255, 255, 255};
    TextHAlignment hAlign_ = TextHAlignment::LEFT;
    TextVAlignment vAlign_ = TextVAlignment::TOP;
    float maxLineWidth_ = 0;
    bool breakAnywhere_ = false;
    Size dimensions_;

    std::vector<Line> lines_;
    float lineHeight_ = 0;
    Size textSize_;
    Ref<Texture> texture_;
    bool textureDirty_ = true;
    int fontHeight_ = 0;  // height of one rendered line (may exceed the line skip)
};

}  // namespace engine
