/*
 * Runs a keypad that collects up to four digits and compares them with the level's codes. Init
 * builds the panel and wires two input paths: touch listeners on the digit nodes append to
 * enteredCode_, while widget callbacks on two buttons clear or confirm it. Confirm needs the scene
 * root and the room host set beforehand. A matching code closes the lock, renames the room's lock
 * object and runs the rule of that name; any other code only plays the error sound and particles,
 * and the digits stay.
 */
#include "dialogue/Inputrd.h"

#include <new>

#include "core/AudioHandler.h"
#include "core/PressFeedback.h"
#include "core/RoomHost.h"
#include "engine/actions/Action.h"
#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/io/AtlasKey.h"
#include "engine/render/TextureCache.h"
#include "engine/stage/Director.h"
#include "engine/ui/LabelAtlas.h"
#include "engine/ui/ParticleSystem.h"

using namespace engine;
using engine::ui::Widget;

namespace {

constexpr const char* kSceneFile = "csb/InputwordScene.csb";
constexpr const char* kGlyphs = "res/mimawenzi.png";
constexpr int kGlyphWidth = 46, kGlyphHeight = 49;
// Each digit after the first advances 46 - 13 = 33 pixels, so the glyph cells overlap.
constexpr float kGlyphKerning = -13;
constexpr size_t kMaxDigits = 4;
using pressfeedback::kPressTime, pressfeedback::kPressScale, pressfeedback::kReleaseTime;
// The two buttons grow less and more slowly than the digit keys, but return faster.
constexpr float kButtonPressTime = 0.174f, kButtonPressScale = 1.0928f, kButtonReleaseTime = 0.117f;
constexpr float kErrorEffectTime = 1.68f;

}  // namespace

Ref<Inputrd> Inputrd::create(int level) {
    Ref<Inputrd> lock(new (std::nothrow) Inputrd());
    if (!lock || !lock->init(level)) return nullptr;
    return lock;
}

Inputrd::~Inputrd() = default;

// Confirm looks up "mima_sp" among this node's children, so it has to be set before the player
// confirms.
void Inputrd::setdmainnode(Node* sceneRoot) { sceneRoot_ = sceneRoot; }

// Returns false only when the base layer fails. A missing scene file or panel still gives a usable
// layer without keys, and then codeLabel_ stays unset and no listener is added.
bool Inputrd::init(int level) {
    if (!Layer::init()) return false;
    levelNumber_ = level;
    errorEffectRunning_ = false;
    enteredCode_.clear();
    codes_ = mimatable::read(level);

    const auto& key = kDefaultAtlasKey;
    texture_settings::setAtlasKey(key[0], key[1], key[2], key[3]);
    texture_settings::setPvrImagesHavePremultipliedAlpha(true);
    Size visible = Director::getInstance()->getVisibleSize();

    Ref<Node> root = SceneLoader::createNode(kSceneFile);
    if (!root) {
        // The loader said why. An empty lock still opens and closes, so the back
        // arrow gets the player out of it.
        ENGINE_ERROR("Inputrd: %s could not be loaded; the lock of level %d shows no keypad",
                     kSceneFile, level);
        return true;
    }
    root->setPosition(0, 0);
    root->setAnchorPoint(Vec2(0, 0));
    addChild(root);
    moceng_ = root->getChildByName("moceng");
    if (!moceng_) {
        ENGINE_ERROR("Inputrd: %s has no node 'moceng'; the lock shows no keypad", kSceneFile);
        return true;
    }
    // The cast gives null both for a missing node and for one of another type. The effect is
    // stopped here so that it stays quiet until showWrongCode resets it.
    if (auto* fx = dynamic_cast<ParticleSystem*>(moceng_->getChildByName("chuwu_lst")))
        fx->stopSystem();
    else
        ENGINE_WARN(
            "Inputrd: %s has no particle system 'moceng/chuwu_lst'; wrong codes only "
            "sound",
            kSceneFile);
    moceng_->setPositionX(visible.width / 2);

    // The label starts empty; '0' is the character of the first glyph in the image, so the digits
    // follow from there.
    Ref<LabelAtlas> label =
        LabelAtlas::create(enteredCode_, kGlyphs, kGlyphWidth, kGlyphHeight, '0');
    codeLabel_ = label.get();
    if (Node* mark = moceng_->getChildByName("insweiz"))
        codeLabel_->setPosition(mark->getPosition());
    else
        ENGINE_WARN("Inputrd: %s has no node 'moceng/insweiz'; the code shows at (0, 0)",
                    kSceneFile);
    codeLabel_->setAnchorPoint(Vec2(0, 0.5f));
    codeLabel_->setAdditionalKerning(kGlyphKerning);
    // The label is a child of the root, not of the panel, although its position is copied from a
    // node inside the panel.
    root->addChild(codeLabel_);

    auto listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* t, Event* e) { return TouchBegan(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { TouchEnded(t, e); };
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    for (int i = 0; i <= 9; ++i) {
        std::string name = "Sprite_" + std::to_string(i);
        // Each key gets its own clone of the listener, and the shared handlers learn from the
        // event's current target which key was touched. A missing key is logged and the others
        // still work.
        if (Node* keyNode = moceng_->getChildByName(name))
            dispatcher->addEventListenerWithSceneGraphPriority(listener->clone(), keyNode);
        else
            ENGINE_ERROR("Inputrd: %s has no digit key 'moceng/%s'", kSceneFile, name.c_str());
    }

    for (const char* name : {"zhenque_19", "xiaochu"}) {
        auto* button = dynamic_cast<Widget*>(moceng_->getChildByName(name));
        if (!button) {
            ENGINE_ERROR("Inputrd: %s has no button 'moceng/%s'", kSceneFile, name);
            continue;
        }
        button->addTouchEventListener(
            [this](Widget* sender, Widget::TouchEventType type) { btncallFunc(sender, type); });
    }
    return true;
}

// Returning true claims the touch, so TouchEnded follows for the same key; false leaves it to
// other listeners.
bool Inputrd::TouchBegan(Touch* touch, Event* event) {
    Node* keyNode = event->getCurrentTarget();
    if (!keyNode || !isTouchInside(keyNode, touch)) return false;
    keyNode->runAction(ScaleTo::create(kPressTime, kPressScale));
    return true;
}

void Inputrd::TouchEnded(Touch* touch, Event* event) {
    Node* keyNode = event->getCurrentTarget();
    if (!keyNode) return;
    // A quick tap can end before the 0.108 s growth does, so that action is stopped before the key
    // shrinks back.
    keyNode->stopAllActions();
    keyNode->runAction(ScaleTo::create(kReleaseTime, 1.0f));
    // A finger that slid off the key before lifting enters nothing, but the key has already been
    // sent back to its normal size.
    if (!isTouchInside(keyNode, touch) || !keyNode->isVisible()) return;
    AudioHandler::getInstance()->playEffect("button_click.mp3", false);
    if (enteredCode_.size() >= kMaxDigits) return;  // a full display only clicks
    // The digit is the last character of the node's name: "Sprite_7" gives '7', code 55, and 55 -
    // 48 appends "7". The log line prints the character code, not the digit.
    char digit = keyNode->getName().back();
    ENGINE_LOG("cnt_int=%d", int(digit));
    enteredCode_ += std::to_string(digit - '0');
    // Needs no null check, since the digit listeners are added only after the label exists.
    codeLabel_->setString(enteredCode_);
}

// Only ENDED leaves the switch and runs the button's command; a cancelled touch just restores the
// scale.
void Inputrd::btncallFunc(Widget* sender, Widget::TouchEventType type) {
    if (!sender) return;
    switch (type) {
        case Widget::TouchEventType::BEGAN:
            sender->runAction(ScaleTo::create(kButtonPressTime, kButtonPressScale));
            return;
        case Widget::TouchEventType::MOVED:
            return;
        case Widget::TouchEventType::CANCELED:
            sender->stopAllActions();
            sender->runAction(ScaleTo::create(kButtonReleaseTime, 1.0f));
            return;
        case Widget::TouchEventType::ENDED:
            sender->stopAllActions();
            sender->runAction(ScaleTo::create(kButtonReleaseTime, 1.0f));
            AudioHandler::getInstance()->playEffect("button_click.mp3", false);
            break;
    }
    if (sender->getName() == "xiaochu") {
        // Erases the whole entry, not just the last digit.
        enteredCode_.clear();
        if (codeLabel_) codeLabel_->setString(enteredCode_);
    } else if (sender->getName() == "zhenque_19") {
        confirm(sender);
    }
}

void Inputrd::confirm(Widget* sender) {
    if (!sceneRoot_) {
        ENGINE_ERROR("Inputrd: confirm on level %d before setdmainnode; nothing to open",
                     levelNumber_);
        return;
    }
    RoomHost* room = room_;
    // The reference keeps the lock object alive through the rule below, which may remove it from
    // the room.
    Ref<Node> lockObject = sceneRoot_->getChildByName("mima_sp");
    if (!room || !lockObject) {
        ENGINE_ERROR("Inputrd: confirm on level %d without %s; nothing to open", levelNumber_,
                     room ? "the room's lock object 'mima_sp'" : "its room");
        return;
    }
    const char* outcome = nullptr;
    bool trap = false;
    // The trap counts on level 10 only and is tested before the answer, so it wins if both are the
    // same. The empty checks matter because confirming with no digits would otherwise match a code
    // that is not set.
    if (levelNumber_ == 10 && !codes_.trap.empty() && enteredCode_ == codes_.trap) {
        AudioHandler::getInstance()->playEffect("mmcw_eff.mp3", false);
        outcome = "shibai_10";
        trap = true;
    } else if (!codes_.answer.empty() && enteredCode_ == codes_.answer) {
        outcome = "guoguan";
    }
    if (!outcome) {
        showWrongCode(sender);
        return;
    }
    // dismima removes this layer; only the locals are used after it.
    Ref<Inputrd> keep(this);
    room->closeCodeLock();
    // The right code's name stays: its rule and the view switches know the keypad by it.
    // The trap code's name only triggers its rule: the keypad keeps its own, so it can
    // be tried again (unless the rule named it otherwise).
    lockObject->setName(outcome);
    // The rule is found by the node's name, so the rename has to come first.
    room->runRule(lockObject, EventType::Tap);
    if (trap && lockObject->getName() == outcome) lockObject->setName("mima_sp");
}

void Inputrd::showWrongCode(Widget* sender) {
    AudioHandler::getInstance()->playEffect("mmcw_eff.mp3", false);
    // Repeated wrong codes within 1.68 s each play the sound, but they neither restart the
    // particles nor queue a second stop.
    if (errorEffectRunning_) return;
    Node* panel = sender->getParent();
    // The buttons are direct children of the panel, so the sender's parent leads to the same
    // particle system that init stopped.
    auto* fx = panel ? dynamic_cast<ParticleSystem*>(panel->getChildByName("chuwu_lst")) : nullptr;
    if (!fx) return;  // logged at init
    errorEffectRunning_ = true;
    fx->resetSystem();
    // The action lives on the particle system inside this layer, so it cannot
    // outlive the layer it calls back into.
    fx->runAction(
        Sequence::create(DelayTime::create(kErrorEffectTime), CallFunc::create([this, fx] {
                             fx->stopSystem();
                             // From here on the next wrong code may show the effect again.
                             errorEffectRunning_ = false;
                         })));
}
