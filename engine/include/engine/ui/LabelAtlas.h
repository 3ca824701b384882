// LabelAtlas: text drawn from a character map, an image cut into equal cells.
//
// Character c shows cell (c - startChar); cells run left to right, then top
// to bottom through the image. Characters are placed itemWidth apart plus the
// additional kerning (negative pulls them together). Content size:
// n x itemWidth + (n - 1) x kerning wide (never below 0), itemHeight high.
// A character without a cell keeps its slot and draws nothing (logged once per
// label and character). A missing image draws the missing marker in every slot.
// Depends on: scene (Node, Sprite quads), render (TextureCache), base (Utf8).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/render/Texture.h"
#include "engine/scene/Node.h"

namespace engine {

class LabelAtlas : public Node {
public:
    // Never null; bad cell sizes are logged and draw nothing.
    static Ref<LabelAtlas> create(const std::string& text, const std::string& charMapFile,
                                  int itemWidth, int itemHeight, int startChar);

    void setString(const std::string& text);
    const std::string& getString() const { return text_; }

    void setAdditionalKerning(float kerning);
    float getAdditionalKerning() const { return kerning_; }

    int getItemWidth() const { return itemWidth_; }
    int getItemHeight() const { return itemHeight_; }
    int getStartChar() const { return startChar_; }
    Texture* getTexture() const { return texture_.get(); }
    // Cells in the image (0 when the cell size does not fit it).
    int getCellCount() const;

    void draw(RenderQueue& queue, const AffineTransform& toWorld, uint8_t opacity) override;

protected:
    LabelAtlas() = default;

private:
    void updateSize();

    std::string text_;
    std::string file_;
    std::vector<uint32_t> chars_;
    int itemWidth_ = 0, itemHeight_ = 0, startChar_ = 0;
    float kerning_ = 0;
    Ref<Texture> texture_;
    std::set<uint32_t> loggedMissing_;
};

}  // namespace engine
