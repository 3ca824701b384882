// gamexiao: level 4's sliding picture in "pingwzzfan". Tiles are sprites cut from
// "res/suizhizhongjian.png" and dealt by slidingpicture::deal; dropping one on
// another swaps the two, and the picture is whole when every tile is home.
#include <cstdio>
#include <cstdlib>

#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/io/FileUtils.h"
#include "engine/scene/Sprite.h"
#include "minigames/MiniRandom.h"
#include "minigames/SlidingPicture.h"
#include "minigames/gamexiao.h"

using namespace engine;

namespace {

constexpr const char* kPicture = "res/suizhizhongjian.png";

// Matches the "img_4g" prefix, so "img_4g0" passes and "mamhua_4g" does not; the Began, Moved and
// Ended handlers all branch on it.
bool isTile(const Node* n) { return n->getName().compare(0, 6, "img_4g") == 0; }

}  // namespace

// Only the piece's position is tested against the target, not its whole rectangle. Tiles are
// anchored at their top left, so it is that corner which has to land on the other tile.
bool gamexiao::tarInsprite(Node* piece, Node* target) const {
    return slidingpicture::tarInsprite(piece->getPosition(), target->getPosition(),
                                       target->getContentSize(), target->getScaleX(),
                                       target->getScaleY());
}

// Tile i is cut from cell i of the picture, which is its home, but starts in cell dealt[i]. With
// dealt[0] = 3, "img_4g0" shows the top left part of the picture and lies in cell 3 until it is
// swapped.
void gamexiao::dealSlidingPuzzle() {
    Node* game = root_->getChildByName("pingwzzfan");
    Node* whole = game ? game->getChildByName("mamhua_4g") : nullptr;
    if (!whole) {
        logLine(LogLevel::Warn, "tenrooms",
                "gamexiao: %s has no \"pingwzzfan\" with \"mamhua_4g\"; no tiles are dealt",
                sceneFile().c_str());
        return;
    }
    whole->setVisible(false);
    const Size size = whole->getContentSize();
    const float cw = size.width / slidingpicture::kColumns;
    const float ch = size.height / slidingpicture::kRows;
    const Vec2 corner = whole->getPosition();
    // The y coordinate falls as the row rises, because nodes count y upwards from the whole
    // picture's top left corner. The texture rectangles below count y downwards and so add the
    // row.
    auto cellPosition = [&](int cell) {
        const int column = cell % slidingpicture::kColumns, row = cell / slidingpicture::kColumns;
        return Vec2(corner.x + float(column) * cw, corner.y - float(row) * ch);
    };

    if (!FileUtils::getInstance()->isFileExist(kPicture)) {
        logLine(LogLevel::Error, "tenrooms",
                "gamexiao: %s: the picture %s is missing; no tiles "
                "are dealt",
                sceneFile().c_str(), kPicture);
        return;
    }
    minirandom::seed();
    const std::array<int, slidingpicture::kTiles> dealt = slidingpicture::deal(lrand48);
    tiles_.clear();
    for (int i = 0; i < slidingpicture::kTiles; ++i) {
        const int c = i % slidingpicture::kColumns;
        const int r = i / slidingpicture::kColumns;
        Ref<Sprite> tile = Sprite::create(kPicture, Rect(float(c) * cw, float(r) * ch, cw, ch));
        if (!tile) return;  // the texture cache said why
        char name[16];
        std::snprintf(name, sizeof name, "img_4g%d", i);
        tile->setName(name);
        tile->setScale(slidingpicture::kTileScale);
        tile->setAnchorPoint(Vec2(0, 1));
        place p;
        p.name = name;
        // Home and starting position come from the same function, and swaps only copy positions,
        // so the exact comparison in slidingPuzzleEnded holds without a tolerance.
        p.home = cellPosition(i);
        p.col = dealt[i] % slidingpicture::kColumns;
        p.row = dealt[i] / slidingpicture::kColumns;
        tiles_.push_back(p);
        tile->setPosition(cellPosition(dealt[i]));
        game->addChild(tile);
    }
}

// Stores the drag's start and the old z-order; slidingPuzzleEnded needs both to put the tile back
// or hand its cell to another.
void gamexiao::slidingPuzzleBegan(Touch* touch, Node* node) {
    if (!isTile(node)) return;
    hold(touch, node);
    savedZOrder_ = node->getLocalZOrder();
    dragStart_ = node->getPosition();
    node->setLocalZOrder(2);
}

void gamexiao::slidingPuzzleMoved(Touch* touch, Node* node) {
    if (!isTile(node)) return;
    moved_ = true;
    node->setPosition(node->getPosition() + touch->getDelta());
    node->setLocalZOrder(1);
}

void gamexiao::slidingPuzzleEnded(Touch*, Node* node) {
    if (!isTile(node)) {
        slidingPictureTapped(node);
        return;
    }
    moved_ = false;
    node->setLocalZOrder(savedZOrder_);
    playEffect("button_click.mp3");
    bool swapped = false;
    // The dragged tile's own home is never compared. Tiles occupy distinct cells, so once all the
    // others are home the only cell left is its own.
    bool solved = true;
    Node* parent = node->getParent();
    for (const place& p : tiles_) {
        if (p.name == node->getName()) continue;
        Node* other = parent ? parent->getChildByName(p.name) : nullptr;
        if (!other) continue;
        if (tarInsprite(node, other)) {
            logLine(LogLevel::Debug, "tenrooms", "name=%s", printable(other->getName()).c_str());
            // The dragged tile must take the other's position before that one moves to dragStart_,
            // or the target cell would be lost. A tile dragged from cell 0 onto one in cell 4 ends
            // in 4, the other in 0.
            node->setPosition(other->getPosition());
            other->setPosition(dragStart_);
            swapped = true;
        }
        // Tested after the swap, so a tile that has just been sent home already counts.
        if (other->getPosition() != p.home) solved = false;
    }
    if (!swapped) node->setPosition(dragStart_);
    if (solved) slidingPictureSolved(parent);
}

void gamexiao::slidingPictureSolved(Node* game) {
    if (!game) return;
    for (const place& p : tiles_) {
        if (Node* tile = game->getChildByName(p.name)) {
            tile->setVisible(false);
            tile->setLocalZOrder(-1);
        }
    }
    Node* whole = game->getChildByName("mamhua_4g");
    Node* back = game->getChildByName("zhi_4g");
    // All lookups come before "fanmian_28" is renamed to "zhi_4g"; afterwards two children may
    // share that name.
    Node* torn = game->getChildByName("zhisui_4g");
    Node* reverse = game->getChildByName("fanmian_28");
    if (torn) {
        // The extra reference keeps the node alive through passOn and its removal, whatever the
        // receiver does with it.
        Ref<Node> keep(torn);
        passOn(torn);
        game->removeChild(torn, true);
    }
    if (back) back->setVisible(true);
    if (whole) whole->setVisible(true);
    if (reverse) {
        reverse->setVisible(true);
        reverse->setName("zhi_4g");
    }
    logLine(LogLevel::Debug, "tenrooms", "suesses");
}

// Taps count in order: the visible whole picture is passed on and removed first, and "zhi_4g" is
// passed on only once no "mamhua_4g" is left in the game.
void gamexiao::slidingPictureTapped(Node* node) {
    const std::string& name = node->getName();
    if (name == "mamhua_4g" && node->isVisible()) {
        passOn(node);
        node->removeFromParent();
    } else if (name == "zhi_4g" && node->isVisible()) {
        Node* game = node->getParent();
        if (game && !game->getChildByName("mamhua_4g")) passOn(node);
    }
}
