// GameScene: the level end (fade, hand-over to the next room or the end of the
// game), the mini-game and code-lock windows, dropping an item on the HUD's word, and
// the RoomHost calls of the layers over the room.
#include <algorithm>
#include <memory>
#include <string>

#include "core/AudioHandler.h"
#include "core/GameKeys.h"
#include "core/TitleScreen.h"
#include "dialogue/Inputrd.h"
#include "engine/actions/Action.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/input/EventListenerTouch.h"
#include "engine/scene/Sprite.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/Label.h"
#include "hud/mianSceneui.h"
#include "level/GameScene.h"
#include "minigames/gamexiao.h"

using namespace engine;

namespace {
constexpr const char* kTag = "tenrooms";
// The room guide gives a room's own nodes z values up to 4, the fade layer "tex_gug"
// over all the others: the closing message goes above every one of them, or the faded
// room would cover it.
constexpr int kClosingMessageZ = 5;

// The last screen covers the room and the HUD alike.
constexpr int kEndingZ = 10;
constexpr const char* kEndingPicture = "guanka/ending.png";
constexpr const char* kFont = "fonts/fanzzyuan.ttf";
constexpr float kEndingFadeIn = 1.2f;
// Taps before the picture has settled are not taken as "go back".
constexpr float kEndingTapDelay = 1.5f;
// A child of the title screen's scene of this name asks it to open the level select at
// once (StartLayer::onEnter looks for it).
constexpr const char* kOpenLevelSelect = "dakaixuanguan";

// The texts of the last screen are attributes of the hint script's <xiaoxi>; a missing
// one is logged and left empty.
std::string endingText(const tinyxml2::XMLElement* messages, const char* name) {
    const char* text = messages ? messages->Attribute(name) : nullptr;
    if (!text) {
        logLine(LogLevel::Warn, kTag,
                "tishi.xml: <xiaoxi> has no \"%s\" for the last screen; it stays empty", name);
        return "";
    }
    return text;
}

Ref<Label> endingLabel(const std::string& text, float size, Color4B colour, float y, float width) {
    Ref<Label> label = Label::createWithTTF(text, kFont, size);
    label->setAlignment(TextHAlignment::CENTER);
    label->setMaxLineWidth(width);
    label->setTextColor(colour);
    label->setAnchorPoint(Vec2(0.5f, 0.5f));
    label->setPosition(Vec2(Director::getInstance()->getVisibleSize().width / 2, y));
    return label;
}

void fadeIn(Node* node, float delay) {
    node->setOpacity(0);
    node->runAction(Sequence::create(DelayTime::create(delay), FadeTo::create(kEndingFadeIn, 255)));
}

// Back to the title screen, which opens its level select straight away.
void backToLevelSelect() {
    Ref<Scene> title = titlescreen::scene();
    if (!title) return;  // logged; the last screen stays and the menu is gone
    Ref<Node> marker = Node::create();
    marker->setName(kOpenLevelSelect);
    title->addChild(marker);
    Director::getInstance()->replaceScene(title);
}

// The last screen over `scene`: the reunion picture, the closing message, "The End", and
// a tap anywhere back to the level select.
void showEnding(Node* scene, const std::string& closing, const tinyxml2::XMLElement* messages) {
    const Size visible = Director::getInstance()->getVisibleSize();
    Ref<Layer> ending = Layer::create();
    if (!ending) return;
    ending->setName("jieju");
    Ref<Sprite> picture = Sprite::create(kEndingPicture);
    if (picture) {
        picture->setPosition(Vec2(visible.width / 2, visible.height / 2));
        ending->addChild(picture);
        fadeIn(picture, 0);
    }
    const Color4B ink{92, 38, 40, 255};
    const float width = visible.width - 80;
    // The words sit in the sky and on the grass, clear of Red and Mom.
    Ref<Label> message = endingLabel(closing, 26, ink, visible.height - 30, width);
    message->setName("jieju_xiaoxi");
    Ref<Label> thanks =
        endingLabel(endingText(messages, "xiexie"), 24, ink, visible.height - 66, width);
    Ref<Label> title =
        endingLabel(endingText(messages, "jieshu"), 52, Color4B{168, 40, 52, 255}, 66, width);
    title->setName("jieju_end");
    Ref<Label> back = endingLabel(endingText(messages, "huiqu"), 22, ink, 22, width);
    back->setName("jieju_huiqu");
    for (Label* l : {message.get(), title.get(), thanks.get()}) {
        ending->addChild(l);
        fadeIn(l, kEndingFadeIn * 0.5f);
    }
    ending->addChild(back);
    back->setOpacity(0);
    back->runAction(Sequence::create(DelayTime::create(kEndingTapDelay),
                                     RepeatForever::create(Sequence::create(
                                         FadeTo::create(0.7f, 255), FadeTo::create(0.7f, 90)))));

    // The whole screen is the way back, once the picture has settled.
    auto ready = std::make_shared<bool>(false);
    ending->runAction(Sequence::create(DelayTime::create(kEndingTapDelay),
                                       CallFunc::create([ready] { *ready = true; })));
    Ref<EventListenerTouchOneByOne> listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [](Touch*, Event*) { return true; };
    listener->onTouchEnded = [ready](Touch*, Event*) {
        if (!*ready) return;
        *ready = false;
        AudioHandler::getInstance()->playEffect("button_click.mp3", false);
        backToLevelSelect();
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        listener, ending.get());
    ending->setContentSize(visible);
    scene->addChild(ending, kEndingZ);
}

}  // namespace

void GameScene::vjiesuan(int next, bool clearlist) {
    if (handOverPending_ || gameOver_) {
        // A second level end in the same fade would count the level up twice.
        logLine(LogLevel::Warn, kTag, "level %d: a level end is under way already; ignored",
                level_);
        return;
    }
    handOverPending_ = true;
    bool end = false;
    bool jump = false;
    if (next == 0) {
        if (level_ <= 1) {
            ++level_;
        } else {
            end = true;
        }
    } else {
        level_ = next;
        jump = true;
    }

    Node* tex = sceneChild("tex_gug");
    if (tex) {
        tex->setOpacity(0);
        tex->setVisible(true);
        Director::getInstance()->getEventDispatcher()->resumeEventListenersForTarget(tex);
    }

    if (end) {
        gameOver_ = true;
        hintTimer_ = 0;
        if (UserDefault::getInstance()->getBoolForKey(gamekeys::ismicpalying))
            AudioEngine::stop(AudioHandler::getInstance()->getBgmusicId());
        if (hud_) {
            // The inventory and the menu go with the room: the last screen leads back.
            hud_->diswuplist();
            hud_->setVisible(false);
        }
        unscheduleAllCallbacks();
        if (hintBox_ && sceneRoot_) {
            Ref<Node> keep(hintBox_);
            hintBox_->removeFromParentAndCleanup(false);
            sceneRoot_->addChild(hintBox_, kClosingMessageZ);
        }
        if (hintBox_) hintBox_->setVisible(true);
    }

    Ref<Action> done =
        CallFunc::create([this, clearlist, end, jump] { handOver(clearlist, end, jump); });
    if (tex) {
        tex->runAction(Sequence::create(FadeTo::create(0.8f, 255), DelayTime::create(0.68f), done));
    } else {
        // No overlay to fade: keep the same timing.
        runAction(Sequence::create(DelayTime::create(1.48f), done));
    }
}

void GameScene::handOver(bool clearlist, bool end, bool jump) {
    changes_.clearSnapshots();
    timeline_ = nullptr;
    UserDefault::getInstance()->setBoolForKey(gamekeys::levelKey(level_).c_str(), true);
    if (clearlist) {
        if (hud_) hud_->diswuplist();
        items_.clear();
    } else if (hud_) {
        hud_->removexuanzhong();
    }
    handOverPending_ = false;
    if (end) {
        showEnding(this, hintLabel_ ? hintLabel_->getString() : "", messages_);
        return;
    }

    // Nothing may point into the old room once it is gone.
    Ref<Node> old = sceneRoot_;
    sceneRoot_ = nullptr;
    index_.reset();
    hintBox_ = nullptr;
    hintLabel_ = nullptr;
    miniGame_ = nullptr;
    codeLock_ = nullptr;
    if (old) removeChild(old, true);
    if (hud_) hud_->setguankNum(level_);
    initMyian(jump);
}

void GameScene::tanc(const std::string& name, bool show) {
    Node* arrow = sceneChild("xiangyou_7");
    if (miniGameOpen_ && !codeLockOpen_) {
        if (!miniGame_) return;
        if (show) {
            miniGame_->setVisible(true);
            miniGame_->stopgmListener();
            miniGame_->setnodetouchsp(name);
            miniGame_->gmListener();
            if (arrow) arrow->setVisible(true);
        } else {
            miniGame_->setVisible(false);
            miniGame_->stopgmListener();
            if (getCurrentView() == 0 && arrow) arrow->setVisible(false);
        }
    } else if (!miniGameOpen_ && !codeLockOpen_) {
        Ref<gamexiao> layer = gamexiao::create(level_, name);
        if (!layer) {
            logLine(LogLevel::Warn, kTag, "level %d: the mini-game \"%s\" could not be opened",
                    level_, engine::printable(name).c_str());
            return;
        }
        layer->setAnchorPoint(Vec2(0, 0));
        layer->setRoomHost(this);
        windowHolder()->addChild(layer);
        miniGame_ = layer.get();
        if (arrow) arrow->setVisible(true);
        miniGameOpen_ = true;
    }
}

void GameScene::dismima() {
    bool wasOpen = codeLockOpen_;
    codeLockOpen_ = false;
    if (wasOpen && codeLock_) {
        // The lock calls this from its own confirm handler: it must outlive the call.
        closedLock_ = codeLock_;
        codeLock_->removeFromParent();
    }
    codeLock_ = nullptr;
    if (getCurrentView() == 0) {
        if (Node* arrow = sceneChild("xiangyou_7")) arrow->setVisible(false);
    }
}

void GameScene::removeonewuplist(Sprite* item) {
    // Matches the very sprite, not its name, since two items may share one. Erasing drops the
    // list's reference, so a caller that still uses the item needs its own.
    auto it = std::find_if(items_.begin(), items_.end(),
                           [item](const Ref<Sprite>& s) { return s.get() == item; });
    if (it != items_.end()) items_.erase(it);
}

bool GameScene::runRule(Node* node, EventType event) {
    Ref<GameScene> keep(this);
    return clickwup(node, event, nullptr);
}

void GameScene::showWindow(const std::string& name, bool show) {
    Ref<GameScene> keep(this);
    tanc(name, show);
}

void GameScene::closeCodeLock() {
    Ref<GameScene> keep(this);
    dismima();
}

void GameScene::removeItem(Sprite* item) {
    Ref<GameScene> keep(this);
    removeonewuplist(item);
}

void GameScene::showInterstitial(bool force) {
    Ref<GameScene> keep(this);
    tcguang(force);
}
