// StartLayer: the language. Start-up detection from the device language, the
// title screen's artwork per language, and the slide-in list the player picks
// a language from.
#include <algorithm>
#include <string>

#include "core/AudioHandler.h"
#include "core/GameKeys.h"
#include "core/LevelXml.h"
#include "core/LocalUtil.h"
#include "engine/base/Log.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "menus/StartLayer.h"

using namespace engine;

namespace {

constexpr const char* kTag = "tenrooms";
constexpr float kSlideTime = 0.3678f;
constexpr float kSlideEase = 0.168f;
constexpr float kListPressTime = 0.174f;
constexpr float kListPressScale = 1.0928f;
constexpr float kListReleaseTime = 0.117f;

EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }

// The language each list button stands for.
const char* codeForButton(const std::string& name) {
    // The names must match those on the list's buttons. "tes3" is set in setUpLanguageList; a name
    // not listed here yields null, which btncallFunc logs without storing anything.
    if (name == "tes0") return "CN";
    if (name == "tes1") return "EN";
    if (name == "tes2") return "JP";
    if (name == "tes3") return "TW";
    return nullptr;
}

// Shows `frame` on `node` when the cache has it; otherwise the node keeps what
// it shows. A plate under a text picture (a nine-slice child) keeps its margin
// around the new text and stays centred on it.
void showFrame(Node* node, const std::string& frame, const std::string& atlas) {
    // The cast gives null for a null node as well as for one that is no sprite, so callers may
    // pass the result of a lookup unchecked.
    auto* sprite = dynamic_cast<Sprite*>(node);
    if (!sprite) return;
    if (!SpriteFrameCache::getInstance()->hasSpriteFrame(frame)) {
        logLine(LogLevel::Warn, kTag, "start screen: %s has no frame %s; '%s' keeps its picture",
                atlas.c_str(), frame.c_str(), printable(sprite->getName()).c_str());
        return;
    }
    // Taken before the swap, because the new frame changes the sprite's content size and the old
    // width would be lost.
    float before = sprite->getContentSize().width;
    sprite->setSpriteFrame(frame);
    const Size& s = sprite->getContentSize();
    for (const auto& child : sprite->getChildren()) {
        if (auto* plate = dynamic_cast<ui::ImageView*>(child.get());
            plate && plate->isScale9Enabled()) {
            Size size = plate->getContentSize();
            // Adds the change in text width to the plate. With text going from 200 to 150 wide, a
            // plate of 240 becomes 240 + 150 - 200 = 190, so the margin of 40 stays. The floor of
            // 0 covers text that shrinks by more than the plate's whole width.
            size.width = std::max(0.0f, size.width + s.width - before);
            plate->setContentSize(size);
        }
        // Applies to every child, not just nine-slice plates, since the middle of the sprite moves
        // with its size.
        child->setPosition(s.width / 2, s.height / 2);
    }
}

}  // namespace

std::string StartLayer::codeForDeviceLanguage(const std::string& deviceLanguage) {
    // An empty or one-letter string is fine here: substr from 0 returns what there is, and it
    // falls through to "moren". "zh-Hant" is cut to "zh" and gives CN; TW is reached only by a
    // string starting with "TW", which detectLanguage passes in for Taiwan.
    std::string head = deviceLanguage.substr(0, 2);
    if (head == "zh") return "CN";
    if (head == "TW") return "TW";
    if (head == "en") return "EN";
    if (head == "ja") return "JP";
    return "moren";
}

void StartLayer::detectLanguage() {
    LocalUtil* local = LocalUtil::getInstance();
    std::string device = local->getIsTaiwanChinese() ? "TW" : local->getCurrentLanguage();
    // The host's answer goes into the store: a language tag is a few bytes, and an
    // unbounded one would make a store its own reader refuses.
    constexpr size_t kMaxDeviceLanguage = 64;
    if (device.size() > kMaxDeviceLanguage) {
        logLine(LogLevel::Warn, kTag, "the host's language (%zu bytes) is cut to %zu bytes",
                device.size(), kMaxDeviceLanguage);
        device.resize(kMaxDeviceLanguage);
    }
    logLine(LogLevel::Debug, kTag, "jni:%s", engine::printable(device, 64).c_str());
    auto* store = UserDefault::getInstance();
    // Same device language as last time: the player's own choice stands.
    if (device == store->getStringForKey(gamekeys::beijiyuyan)) return;
    store->setStringForKey(gamekeys::beijiyuyan, device);
    logLine(LogLevel::Debug, kTag, "Language:%s", engine::printable(device.substr(0, 2)).c_str());
    store->setStringForKey(gamekeys::yuyan, codeForDeviceLanguage(device));
}

// Reads the code from the store rather than taking it as an argument, so "yuyan" must be written
// before the call. On "moren" or an unknown code the artwork stays as it is.
void StartLayer::setyuyan() {
    std::string code = UserDefault::getInstance()->getStringForKey(gamekeys::yuyan);
    if (code == "moren") return;
    // The code becomes a folder name: anything but a known code is read as "moren".
    if (levelxml::languageFolderFor(code) != code) {
        logLine(LogLevel::Warn, kTag,
                "start screen: stored yuyan \"%s\" is not a language code; treated as moren",
                engine::printable(code, 64).c_str());
        return;
    }
    // The cache is emptied again at the end, so each call has to load its atlas anew. A failed
    // load does not return early: showFrame checks for each frame and leaves the picture alone
    // when it is absent.
    auto* frames = SpriteFrameCache::getInstance();
    std::string atlas = code + "/yuyan.plist";
    if (!frames->addSpriteFramesWithFile(atlas, code + "/yuyan.pvr.ccz"))
        logLine(LogLevel::Warn, kTag, "start screen: %s could not be loaded; artwork unchanged",
                atlas.c_str());
    // The title hangs directly under the root node; the other two pictures are looked up under
    // "startui" by uiChild.
    if (rootNode_)
        showFrame(rootNode_->getChildByName("mistvaleboard"), "mistvaleboard" + code + ".png",
                  atlas);
    showFrame(uiChild("kaishiyouxi_3"), "kaishiyouxi" + code + ".png", atlas);
    showFrame(uiChild("yuyan_4"), "yuyan" + code + ".png", atlas);
    // The sprites keep their frames; the next screen loads its own atlases.
    frames->removeSpriteFrames();
}

// Adds one more button in code to those the list already holds. Index 2 counts from zero, so it
// becomes the third entry, and the scroll position is set after the insertion so that it applies
// to the longer list.
void StartLayer::setUpLanguageList() {
    ui::ListView* list = findLanguageList();
    if (!list) return;
    Ref<ui::Button> traditional = ui::Button::create("fant.png", "fant.png", "");
    traditional->setName("tes3");
    list->insertCustomItem(traditional, 2);
    list->jumpToPercentVertical(30);
}

// Uses the list's visibility as the open or closed state. panelReady_ is raised by the last step
// of either slide, or at once when there is no list to move; this method does not lower it.
void StartLayer::teshuList() {
    if (!languageList_) {
        panelReady_ = true;
        return;
    }
    Ref<ui::ListView> list(languageList_);
    float h = list->getContentSize().height;
    Node* backdrop = uiChild("notouch");
    // Captures the local `list` by reference, so it may only be called while this method runs. The
    // callbacks that fire after the slide go through languageList_ instead.
    auto slideTo = [&](float y) {
        return EaseIn::create(MoveTo::create(kSlideTime, Vec2(list->getPositionX(), y)),
                              kSlideEase);
    };
    if (!list->isVisible()) {
        // Resumed before the slide begins, so the backdrop's listeners are already active while
        // the list is still moving.
        if (backdrop) dispatcher()->resumeEventListenersForTarget(backdrop);
        // Starts exactly one list height below the resting place: a list 400 high moves from y
        // -400 to 0. It is placed before it is shown, so it does not appear at its old position
        // first.
        list->setPositionY(-h);
        list->setVisible(true);
        list->runAction(Sequence::create(
            slideTo(0), CallFunc::create([this] {
                // Connected in the last step of the slide, so this opening hooks up
                // selectedItemEvent only once the list has reached its place.
                languageList_->addEventListener([this](ui::ListView* l, ui::ListView::EventType t) {
                    selectedItemEvent(l, t);
                });
                languageList_->setTouchEnabled(true);
                panelReady_ = true;
            })));
    } else {
        // The list itself takes no touches while it leaves; its buttons keep theirs.
        dispatcher()->removeEventListenersForTarget(list);
        if (backdrop) dispatcher()->pauseEventListenersForTarget(backdrop);
        list->runAction(Sequence::create(slideTo(-h), CallFunc::create([this] {
                                             // Hidden only after the slide has ended; hiding it
                                             // first would make the movement invisible.
                                             languageList_->setVisible(false);
                                             panelReady_ = true;
                                         })));
    }
}

// Tells btncallFunc whether a touch ended as a selection. Start clears the flag and end sets it,
// so the list's end event has to arrive before the button's own ENDED for that tap to count. The
// index is used only for the log, -1 standing for no sender.
void StartLayer::selectedItemEvent(ui::ListView* sender, ui::ListView::EventType type) {
    long index = sender ? sender->getCurSelectedIndex() : -1;
    if (type == ui::ListView::EventType::ON_SELECTED_ITEM_START) {
        selectionDone_ = false;
        logLine(LogLevel::Debug, kTag, "select child start index = %ld", index);
    } else if (type == ui::ListView::EventType::ON_SELECTED_ITEM_END) {
        selectionDone_ = true;
        logLine(LogLevel::Debug, kTag, "select child end index = %ld", index);
    }
}

void StartLayer::btncallFunc(ui::Widget* sender, ui::Widget::TouchEventType type) {
    if (!sender) return;
    switch (type) {
        case ui::Widget::TouchEventType::BEGAN:
            sender->runAction(ScaleTo::create(kListPressTime, kListPressScale));
            break;
        case ui::Widget::TouchEventType::MOVED:
            break;
        case ui::Widget::TouchEventType::ENDED: {
            // Only a tap the list saw end as a selection (not a scroll) picks a language.
            if (!selectionDone_) return;
            // The press may still be growing the button on a quick tap; left running, it would
            // work against the shrink back to 1.
            sender->stopAllActions();
            sender->runAction(ScaleTo::create(kListReleaseTime, 1.0f));
            AudioHandler::getInstance()->playEffect("button_click.mp3", false);
            const char* code = codeForButton(sender->getName());
            if (!code) {
                logLine(LogLevel::Warn, kTag, "start screen: list button '%s' names no language",
                        printable(sender->getName()).c_str());
                return;
            }
            // The store is written before setyuyan, which reads the code back from there.
            // "beijiyuyan" is left alone, so detectLanguage does not take this choice for a change
            // of device language.
            LocalUtil::getInstance()->setCurrentLanguage(code);
            UserDefault::getInstance()->setStringForKey(gamekeys::yuyan, code);
            setyuyan();
            break;
        }
        case ui::Widget::TouchEventType::CANCELED:
            sender->stopAllActions();
            sender->runAction(ScaleTo::create(kListReleaseTime, 1.0f));
            break;
    }
}
