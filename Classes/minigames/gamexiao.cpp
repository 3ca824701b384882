// gamexiao: loading the mini-game file, choosing the sub-game, the listeners
// and the per-level routing of touches.
#include "minigames/gamexiao.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "core/AudioHandler.h"
#include "core/RoomHost.h"
#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/io/AtlasKey.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "engine/stage/Director.h"
#include "minigames/DigitWheels.h"
#include "minigames/MiniGameTable.h"

using namespace engine;

namespace {

constexpr const char* kTag = "tenrooms";

EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }

}  // namespace

Ref<gamexiao> gamexiao::create(int level, const std::string& name) {
    // The nothrow form turns a failed allocation into null, which the next line reports like a
    // failed init.
    Ref<gamexiao> g(new (std::nothrow) gamexiao());
    if (!g || !g->init(level, name)) return nullptr;
    return g;
}

gamexiao::~gamexiao() {
    // The clones hold a bare pointer to this layer, so one left on a node would call into a
    // destroyed object.
    for (const Ref<Node>& n : touchNodes_) dispatcher()->removeEventListenersForTarget(n.get());
    // A paused water loop must not outlive its gauge (a later resume would play it).
    AudioEngine::stop(waterSoundId_);
}

std::string gamexiao::sceneFile() const {
    char file[48];
    // The longest int takes 11 characters, so the name needs at most 15 + 11 + 4 plus the
    // terminator, 31 of the 48 bytes.
    std::snprintf(file, sizeof file, "guanka/xiaogame%d.csb", kind_);
    return file;
}

bool gamexiao::init(int level, const std::string& name) {
    if (!Layer::init()) return false;
    Size visible = Director::getInstance()->getVisibleSize();
    const auto& key = kDefaultAtlasKey;
    // Both texture settings are made ahead of createNode below, so they are in force for the
    // images that loading the scene brings in.
    texture_settings::setAtlasKey(key[0], key[1], key[2], key[3]);
    texture_settings::setPvrImagesHavePremultipliedAlpha(true);

    kind_ = level;
    wheelCode_ = digitwheels::kStartCode;
    armed_ = won_ = lost_ = moved_ = false;
    if (kind_ == 3 || kind_ == 7) {
        wheelAnswer_ = minigametable::read(kind_).wheelAnswer;
        // parse() logs a malformed entry but says nothing of an absent one, so this warning covers
        // a table that simply lacks the level.
        if (!wheelAnswer_)
            logLine(LogLevel::Warn, kTag,
                    "%s has no wheel answer for level %d; the wheels open "
                    "for no number",
                    minigametable::kFile, kind_);
    }
    if (kind_ == 9) {
        tilePattern_ = minigametable::read(kind_).pattern;
        if (!tilePattern_)
            logLine(LogLevel::Warn, kTag,
                    "%s has no tile pattern for level 9; the tiles never come right",
                    minigametable::kFile);
    }

    const std::string file = sceneFile();
    root_ = SceneLoader::createNode(file);
    if (root_) {
        // With the anchor at the middle of the bottom edge, half the visible width centres the
        // tree: a width of 960 puts it at x 480.
        root_->setAnchorPoint(Vec2(0.5f, 0));
        root_->setPositionX(visible.width / 2);
        addChild(root_);
        if (kind_ == 4) dealSlidingPuzzle();
        // The root's children serve as touch nodes until a sub-game is chosen, and stay so when
        // the name is empty or not found. They are read after the deal, so the list matches the
        // tree it leaves.
        setTouchNodes(root_->getChildren());
    } else {
        // The loader said why. The empty layer still opens and closes.
        logLine(LogLevel::Error, kTag,
                "gamexiao: %s could not be loaded; the mini-game \"%s\" of level %d shows nothing",
                file.c_str(), printable(name).c_str(), level);
    }

    if (!name.empty()) setnodetouchsp(name);
    currentName_ = name;
    // Comes last because listeners go to whatever touchNodes_ holds at this moment; nodes set
    // later get none until gmListener runs again.
    gmListener();
    return true;
}

// Replaces the lists only; clones already registered on the old nodes stay there. To switch
// sub-games, call stopgmListener first, while touchNodes_ and currentName_ still describe the old
// one, then setnodetouchsp, then gmListener.
void gamexiao::setTouchNodes(std::vector<Ref<Node>> nodes) {
    touchNodes_ = std::move(nodes);
    touchNodeView_.clear();
    for (const Ref<Node>& n : touchNodes_) touchNodeView_.push_back(n.get());
}

const std::vector<Node*>& gamexiao::getnodetouchsp() const { return touchNodeView_; }

void gamexiao::setnodetouchsp(const std::string& name) {
    if (name == currentName_) return;
    // The name is kept even when the lookup below fails, so closeWindow can still name the window.
    // Asking again for the same missing name returns early, without a second warning.
    currentName_ = name;
    logLine(LogLevel::Debug, kTag, "gname:%s", printable(name).c_str());
    if (!root_) return;

    // Everything is hidden first, the backdrop included; the chosen sub-game and "notouch" are
    // then shown again.
    for (const Ref<Node>& child : root_->getChildren()) child->setVisible(false);
    Node* game = root_->getChildByName(name);
    if (!game) {
        logLine(LogLevel::Warn, kTag, "gamexiao: %s has no sub-game \"%s\"; nothing is shown",
                sceneFile().c_str(), printable(name).c_str());
        return;
    }
    game->setVisible(true);
    // A copy of the child list, so adding the backdrop to it does not alter the sub-game's own
    // children.
    std::vector<Ref<Node>> nodes = game->getChildren();
    if (Node* backdrop = root_->getChildByName("notouch")) {
        backdrop->setVisible(true);
        nodes.emplace_back(backdrop);
    } else {
        // Without the backdrop, taps beside the pieces reach the room underneath.
        logLine(LogLevel::Warn, kTag, "gamexiao: %s has no \"notouch\" backdrop",
                sceneFile().c_str());
    }
    setTouchNodes(std::move(nodes));
}

void gamexiao::gmListener() {
    // This listener is a template and is never registered itself; each touchable node gets its own
    // clone.
    listener_ = EventListenerTouchOneByOne::create();
    listener_->setSwallowTouches(true);
    listener_->onTouchBegan = [this](Touch* t, Event* e) { return TouchBegan(t, e); };
    listener_->onTouchMoved = [this](Touch* t, Event* e) { TouchMoved(t, e); };
    listener_->onTouchEnded = [this](Touch* t, Event* e) { TouchEnded(t, e); };
    listener_->onTouchCancelled = [this](Touch* t, Event* e) { TouchCancelled(t, e); };
    for (const Ref<Node>& n : touchNodes_)
        dispatcher()->addEventListenerWithSceneGraphPriority(listener_->clone(), n.get());
}

void gamexiao::stopgmListener() {
    // touchNodes_ keeps its nodes, so a later gmListener can register the same ones when the
    // window opens again.
    for (const Ref<Node>& n : touchNodes_) dispatcher()->removeEventListenersForTarget(n.get());
    // No lift reaches this layer any more: a finger still down holds nothing, and the
    // water runs only while the window is open.
    dropHeldPiece();
    ignoredTouches_.clear();
    stopWater();
    // Depends on currentName_ still being the window that closes, so a new name must not be set
    // before this call.
    if (currentName_ == "qxyouxi") ticTacToeClosing();
}

bool gamexiao::TouchBegan(Touch* touch, Event* event) {
    Node* node = event->getCurrentTarget();
    // Returning false leaves the touch to other listeners, and it never enters ignoredTouches_.
    if (!node || !isTouchInside(node, touch)) return false;
    if (heldTouch_) {
        // The id is remembered because the holder may lift first. If finger 0 holds a tile and
        // finger 1 lands, finger 1 stays ignored after finger 0 is gone, until its own end.
        ignoredTouches_.push_back(touch->getId());
        return true;
    }
    switch (kind_) {
        case 3:
        case 7:
            swipeStartY_ = touch->getLocation().y;
            break;
        case 4:
            slidingPuzzleBegan(touch, node);
            break;
        case 9:
            if (node->getName() == "shuihesui" || node->getName() == "daoshucp")
                waterGaugeBegan(node);
            break;
        case 10:
            if (node->getName() == "xiaoh") pushPuzzleBegan(touch, node);
            break;
        default:
            break;
    }
    return true;
}

void gamexiao::TouchMoved(Touch* touch, Event* event) {
    Node* node = event->getCurrentTarget();
    if (!node || ignores(touch)) return;
    if (kind_ == 4) slidingPuzzleMoved(touch, node);
    if (kind_ == 10 && node->getName() == "xiaoh") pushPuzzleMoved(touch, node);
}

void gamexiao::TouchEnded(Touch* touch, Event* event) {
    // A rule may close this window or rename, hide or remove the node.
    Ref<gamexiao> self(this);
    Ref<Node> node = event->getCurrentTarget();
    // The gauge fills only while a finger is down.
    stopWater();
    // Must be read before forgetTouch, which erases the very entries that ignores() looks up.
    const bool ignored = ignores(touch);
    // The hold ends before any rule runs, so a stopgmListener called from within a rule finds no
    // piece to put back.
    forgetTouch(touch->getId());
    if (!node || ignored) return;
    // A lift outside the node cancels a tap. After a drag it still counts, since the finger may
    // have left the piece and the drop has to be settled.
    if (!isTouchInside(node, touch) && !moved_) return;

    const std::string name = node->getName();
    switch (kind_) {
        case 1:
        case 2:
        case 6:
            passOn(node);
            break;
        case 3:
            if (currentName_ == "mFshuyx" || currentName_ == "qiangjd") {
                passOn(node);
            } else if (currentName_ == "qxyouxi") {
                ticTacToeEnded(node);
            } else if (currentName_ == "kaifan") {
                flipEnded(node);
            } else if (currentName_ == "mmnode") {
                digitWheelsEnded(touch, node);
            }
            break;
        case 4:
            slidingPuzzleEnded(touch, node);
            break;
        case 7:
            // In "lanmiamx" only the node "mimabtn" reaches the wheel rules; in "mmnode" every
            // touched node does.
            if ((currentName_ == "lanmiamx" && name == "mimabtn") || currentName_ == "mmnode")
                digitWheelsEnded(touch, node);
            break;
        case 9:
            if (currentName_ == "shuihezi") {
                waterGaugeEnded(node);
            } else {
                passOn(node);
            }
            break;
        case 10:
            // The two pieces' and two buttons' own rules; every other tap is passed on.
            pushPuzzleEnded(node);
            break;
        default:
            // Levels 5 and 8 (and any other number): the touch is only swallowed.
            break;
    }
}

// Runs no tap rule. Only the holding finger's cancel puts the piece back; another finger's cancel
// leaves the drag going.
void gamexiao::TouchCancelled(Touch* touch, Event*) {
    Ref<gamexiao> self(this);
    stopWater();
    if (heldTouch_ == touch->getId()) dropHeldPiece();
    forgetTouch(touch->getId());
}

void gamexiao::hold(Touch* touch, Node* piece) {
    heldTouch_ = touch->getId();
    // A counted reference: the piece stays valid for dropHeldPiece even if it is taken out of the
    // tree during the drag.
    heldPiece_ = piece;
}

bool gamexiao::ignores(const Touch* touch) const {
    const int id = touch->getId();
    // While a piece is held the id alone decides; the list matters once the hold is over.
    if (heldTouch_) return *heldTouch_ != id;
    return std::find(ignoredTouches_.begin(), ignoredTouches_.end(), id) != ignoredTouches_.end();
}

void gamexiao::forgetTouch(int id) {
    ignoredTouches_.erase(std::remove(ignoredTouches_.begin(), ignoredTouches_.end(), id),
                          ignoredTouches_.end());
    if (heldTouch_ == id) {
        heldTouch_.reset();
        heldPiece_ = nullptr;
    }
}

void gamexiao::dropHeldPiece() {
    // Moved to a local and cleared before anything else, so the code below runs with no hold in
    // place and a second call does nothing.
    Ref<Node> piece = heldPiece_;
    heldTouch_.reset();
    heldPiece_ = nullptr;
    if (!piece) return;
    if (kind_ == 4) {
        piece->setPosition(dragStart_);
        piece->setLocalZOrder(savedZOrder_);
        // Left set, it would make the next lift outside its node count as the end of a drag.
        moved_ = false;
    } else if (kind_ == 10) {
        pushPuzzleDropped(piece.get());
    }
}

// A two-step sequence: tapping the visible "fanzxy" arms it, and tapping "tiekuai_sp" while armed
// completes it. Unarmed, a tap on "tiekuai_sp" does nothing.
void gamexiao::flipEnded(Node* node) {
    const std::string& name = node->getName();
    // Completing the flip hides "fanzxy", and the visibility test then keeps it from arming again.
    if (name == "fanzxy" && node->isVisible()) {
        armed_ = true;
        if (auto* sprite = dynamic_cast<Sprite*>(node))
            sprite->setSpriteFrame("meifanzhuan.png");
        else
            logLine(LogLevel::Warn, kTag, "gamexiao: %s: \"fanzxy\" is not a sprite",
                    sceneFile().c_str());
    } else if (name == "tiekuai_sp" && armed_) {
        armed_ = false;
        if (Node* parent = node->getParent()) {
            if (Node* cover = parent->getChildByName("fanzxy")) cover->setVisible(false);
        }
        if (auto* sprite = dynamic_cast<Sprite*>(node))
            sprite->setSpriteFrame("hongkuaifangda.png");
        else
            logLine(LogLevel::Warn, kTag, "gamexiao: %s: \"tiekuai_sp\" is not a sprite",
                    sceneFile().c_str());
        // The script sees "tiekuai_sp" once; later taps come as the marker "zhenTK".
        passOn(node);
        // Follows passOn so that the rule still sees the old name. From here the branch above no
        // longer matches this node, so the flip completes once.
        node->setName("zhenTK");
    } else if (name == "zhenTK") {
        passOn(node);
    }
}

bool gamexiao::passOn(Node* node) {
    if (!room_) {
        logLine(LogLevel::Warn, kTag,
                "gamexiao: level %d: no level scene is running; the tap on \"%s\" goes nowhere",
                kind_, printable(node->getName()).c_str());
        return false;
    }
    return room_->runRule(node, EventType::Tap);
}

void gamexiao::passOnAs(Node* node, const char* marker) {
    // A copy, since setName replaces the node's own string. If the rule renames the node, the
    // restore below overwrites that name.
    const std::string own = node->getName();
    node->setName(marker);
    passOn(node);
    node->setName(own);
}

void gamexiao::closeWindow() {
    // Passes a copy, so the argument stays the same even if closing the window changes
    // currentName_.
    const std::string name = currentName_;
    if (room_) room_->showWindow(name, false);
}

void gamexiao::setFrame(Node* node, const std::string& frame) {
    if (auto* sprite = dynamic_cast<Sprite*>(node)) {
        sprite->setSpriteFrame(frame);
        return;
    }
    logLine(LogLevel::Warn, kTag, "gamexiao: %s: \"%s\" is not a sprite; it cannot show %s",
            sceneFile().c_str(), printable(node->getName()).c_str(), frame.c_str());
}

void gamexiao::playEffect(const char* file) {
    AudioHandler::getInstance()->playEffect(file, false);
}
