// xuanG: set-up, paging and the touch handlers of the level select.
#include "menus/xuanG.h"

#include <cstdio>
#include <new>
#include <string>

#include "core/AudioHandler.h"
#include "core/GameKeys.h"
#include "core/PressFeedback.h"
#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/io/AtlasKey.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "level/GameScene.h"

using namespace engine;

namespace {

// Runs the level select as an overlay that shows one level at a time. create() runs init(), which
// loads the atlas and the node tree, adds the page number and attaches the touch listeners.
// TouchEnded then acts by the name of the touched node: it closes the overlay, moves page_ by one,
// or starts the level page_ stands for. page_ is the shared state; after a change showPage() must
// run so that picture, number and lock cover match it.
constexpr const char* kTag = "tenrooms";
constexpr const char* kSceneFile = "csb/xuanGScene.csb";
constexpr const char* kAtlas = "xuangkabm.plist";
constexpr const char* kAtlasImage = "xuangkabm.pvr.ccz";
constexpr const char* kDigits = "res/xgshuzi.png";
using pressfeedback::kPressScale;
using pressfeedback::kPressTime;
using pressfeedback::kReleaseTime;
constexpr int kLastPage = 10;

EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }

bool loadAtlas() {
    if (SpriteFrameCache::getInstance()->addSpriteFramesWithFile(kAtlas, kAtlasImage)) return true;
    logLine(LogLevel::Warn, kTag, "level select: %s could not be loaded; pictures show the marker",
            kAtlas);
    return false;
}

}  // namespace

Ref<xuanG> xuanG::create() {
    Ref<xuanG> layer(new (std::nothrow) xuanG());
    if (!layer || !layer->init()) return nullptr;
    return layer;
}

xuanG::~xuanG() = default;

Node* xuanG::panelChild(const char* name) const {
    Node* panel = rootNode_ ? rootNode_->getChildByName("xuangui") : nullptr;
    Node* n = panel ? panel->getChildByName(name) : nullptr;
    if (!n && panel)
        logLine(LogLevel::Warn, kTag, "%s: node '%s' is missing under 'xuangui'", kSceneFile, name);
    return n;
}

bool xuanG::init() {
    if (!Layer::init()) return false;
    Size visible = Director::getInstance()->getVisibleSize();

    texture_settings::setAtlasKey(kDefaultAtlasKey[0], kDefaultAtlasKey[1], kDefaultAtlasKey[2],
                                  kDefaultAtlasKey[3]);
    texture_settings::setPvrImagesHavePremultipliedAlpha(true);

    // Loaded before the scene file, so its frames are in the cache when the tree is built. A
    // failure is not fatal: showPage() tries again when a frame is missing.
    loadAtlas();
    // showPage() is not called here, so the first page shows the picture and lock cover as the
    // scene file has them.
    page_ = 1;

    Ref<Node> root = SceneLoader::createNode(kSceneFile);
    if (!root) {
        // Without its tree the overlay has no way to close; better not to open it.
        logLine(LogLevel::Error, kTag, "level select: %s could not be loaded", kSceneFile);
        return false;
    }
    rootNode_ = root.get();
    rootNode_->setPosition(0, 0);
    rootNode_->setAnchorPoint(Vec2(0, 0));
    addChild(rootNode_);

    if (Node* panel = rootNode_->getChildByName("xuangui"))
        panel->setPositionX(visible.width / 2);
    else
        logLine(LogLevel::Warn, kTag, "%s: node 'xuangui' is missing", kSceneFile);

    // Stays null when the node is missing; a tap on the picture then asks the store for the lock.
    lockCover_ = panelChild("heimi_15");
    if (Node* caption = panelChild("szwenzi")) {
        Ref<LabelAtlas> label = LabelAtlas::create(std::to_string(page_), kDigits, 26, 38, '0');
        label->setAnchorPoint(Vec2(0.5f, 0.5f));
        // With a centred anchor the label's right edge lands on the caption's left edge. The text
        // "1" is 26 wide, so x is -13 and the digit spans -26 to 0.
        label->setPosition(-label->getContentSize().width / 2,
                           caption->getContentSize().height / 2);
        caption->addChild(label);
        pageLabel_ = label.get();
    }

    listener_ = EventListenerTouchOneByOne::create();
    listener_->setSwallowTouches(true);
    listener_->onTouchBegan = [this](Touch* t, Event* e) { return TouchBegan(t, e); };
    listener_->onTouchEnded = [this](Touch* t, Event* e) { TouchEnded(t, e); };
    for (const char* name : {"guanka1_9", "xiangzuo", "xiangyou", "x"})
        if (Node* n = panelChild(name))
            dispatcher()->addEventListenerWithSceneGraphPriority(listener_->clone(), n);

    // The overlay covers the start screen: a tap that misses the panel's buttons
    // must not reach the buttons underneath. Asked after the panel's own buttons.
    Ref<EventListenerTouchOneByOne> cover = EventListenerTouchOneByOne::create();
    cover->setSwallowTouches(true);
    // Claims each touch that gets this far, without a hit test, and does nothing with it.
    cover->onTouchBegan = [](Touch*, Event*) { return true; };
    dispatcher()->addEventListenerWithSceneGraphPriority(cover, this);
    return true;
}

bool xuanG::TouchBegan(Touch* touch, Event* event) {
    Node* button = event->getCurrentTarget();
    if (!button || !isTouchInside(button, touch)) return false;
    // The picture only claims the press; arrows and close grow under the finger.
    float to = button->getName() == "guanka1_9" ? 1.0f : kPressScale;
    pressAction_ = ScaleTo::create(kPressTime, to);
    button->runAction(pressAction_);
    return true;
}

void xuanG::TouchEnded(Touch* touch, Event* event) {
    Node* button = event->getCurrentTarget();
    if (!button) return;
    // Closing removes this layer inside its own handler.
    Ref<xuanG> keep(this);
    if (pressAction_ && !pressAction_->isDone()) button->stopAction(pressAction_);
    button->runAction(ScaleTo::create(kReleaseTime, 1.0f));
    if (!isTouchInside(button, touch)) return;

    auto* audio = AudioHandler::getInstance();
    const std::string& name = button->getName();
    if (name == "x") {
        audio->playEffect("button_click.mp3", false);
        removeFromParent();
    } else if (name == "xiangzuo") {
        if (!button->isVisible() || page_ >= kLastPage) return;
        // Changed before showPage(), which reads page_ for picture, number and lock.
        ++page_;
        audio->playEffect("button_click.mp3", false);
        Node* back = panelChild("xiangyou");
        if (page_ >= 2 && back && !back->isVisible()) back->setVisible(true);
        showPage();
        // The shift comes after showPage() has set the text to "10", so the width is that of two
        // digits. At 52 wide the shift is about 17.3, taking x from -13 to about -30.3.
        if (page_ > 9) {
            button->setVisible(false);
            // Two digits: keep the number where the caption expects it.
            if (pageLabel_)
                pageLabel_->setPositionX(pageLabel_->getPositionX() -
                                         pageLabel_->getContentSize().width / 3);
        }
    } else if (name == "xiangyou") {
        if (!button->isVisible() || page_ <= 1) return;
        --page_;
        audio->playEffect("button_click.mp3", false);
        Node* next = panelChild("xiangzuo");
        // This code hides the forward arrow only on page 10, so a hidden arrow also tells that the
        // number is shifted. Going from 10 to 9 moves it back by the same 17.3; from 9 to 8 the
        // arrow is visible and nothing moves. It has to happen before showPage(), since "9" is
        // only 26 wide and would give about 8.7.
        if (page_ >= 2 && next && !next->isVisible()) {
            next->setVisible(true);
            // Measured on the two-digit text: undoes the shift made on page 10.
            if (pageLabel_)
                pageLabel_->setPositionX(pageLabel_->getPositionX() +
                                         pageLabel_->getContentSize().width / 3);
        }
        showPage();
        if (page_ <= 1) button->setVisible(false);
    } else if (name == "guanka1_9") {
        // The cover on screen decides when it exists, and showPage() sets it from the store on
        // each page change. Without a cover the stored flag decides, and an absent flag counts as
        // locked.
        bool locked =
            lockCover_
                ? lockCover_->isVisible()
                : !UserDefault::getInstance()->getBoolForKey(gamekeys::levelKey(page_).c_str());
        if (locked) return;
        audio->playEffect("button_click.mp3", false);
        Ref<Scene> level = GameScene::scene(page_);
        // A level that cannot be built leaves the overlay open and page_ unchanged, so the player
        // can tap again or choose another.
        if (!level) {
            logLine(LogLevel::Error, kTag, "level select: level %d could not be started", page_);
            return;
        }
        Director::getInstance()->replaceScene(level);
    }
}

void xuanG::showPage() {
    if (auto* picture = dynamic_cast<Sprite*>(panelChild("guanka1_9"))) {
        char frame[24];
        std::snprintf(frame, sizeof frame, "guanka%d.png", page_);
        auto* frames = SpriteFrameCache::getInstance();
        // Another screen may have emptied the cache since the overlay opened.
        if (!frames->hasSpriteFrame(frame)) loadAtlas();
        // Asked again because the reload can fail. The old picture then stays, while number and
        // lock cover still change.
        if (frames->hasSpriteFrame(frame))
            picture->setSpriteFrame(frame);
        else
            logLine(LogLevel::Warn, kTag, "level select: %s has no frame %s", kAtlas, frame);
    }
    if (pageLabel_) pageLabel_->setString(std::to_string(page_));
    std::string key = gamekeys::levelKey(page_);
    logLine(LogLevel::Debug, kTag, "%s", key.c_str());
    bool unlocked = UserDefault::getInstance()->getBoolForKey(key.c_str());
    // A false flag shows the cover, which in turn makes TouchEnded refuse a tap on the picture.
    if (lockCover_) lockCover_->setVisible(!unlocked);
}
