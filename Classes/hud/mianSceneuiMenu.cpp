// mianSceneui: the HUD's own touch targets (menu button, drawer button, hint
// button, tap catcher), the two slides, the menu bar's sound, music and menu
// buttons, the click particle and the hint-allowed flag.
#include <cstdio>

#include "core/AudioHandler.h"
#include "core/GameKeys.h"
#include "core/PressFeedback.h"
#include "engine/actions/Action.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/ParticleSystem.h"
#include "hud/mianSceneui.h"
#include "popups/Popinterface.h"

using namespace engine;
using engine::ui::Button;
using engine::ui::ListView;
using engine::ui::TextureResType;
using engine::ui::Widget;

namespace {

using pressfeedback::kPressTime, pressfeedback::kPressScale, pressfeedback::kReleaseTime;
// The slide time goes to MoveTo in slide() and the rate to EaseIn, so the menu bar and the
// inventory drawer move alike in both directions.
constexpr float kSlideTime = 0.3678f, kSlideRate = 0.168f;
constexpr float kParticleLife = 0.68f;
constexpr float kHintWait = 2.0f;
constexpr const char* kButtonSound = "MainButton_eff.mp3";

// Open ("%s2.png") or closed ("%s.png") picture of a sprite button.
void showButtonState(Node* button, bool open) {
    // Only a Sprite has a frame to swap. A null pointer or a node of another type fails the cast
    // and is left as it is.
    auto* sprite = dynamic_cast<Sprite*>(button);
    if (!sprite) return;
    char frame[256];
    // The node's name is also its picture's name: "zhucaid" shows "zhucaid2.png" when open and
    // "zhucaid.png" when closed. Renaming such a node breaks both this and the name test in
    // TouchEnded.
    std::snprintf(frame, sizeof frame, open ? "%s2.png" : "%s.png", sprite->getName().c_str());
    sprite->setSpriteFrame(frame);
}

void playButtonSound() { AudioHandler::getInstance()->playEffect(kButtonSound, false); }

}  // namespace

bool mianSceneui::TouchBegan(Touch* touch, Event* event) {
    Node* target = event ? event->getCurrentTarget() : nullptr;
    if (!target || !touch || !isTouchInside(target, touch)) return false;
    // Hidden targets claim too: the drawer's hint button is off-screen while hidden.
    target->runAction(ScaleTo::create(kPressTime, kPressScale));
    return true;
}

void mianSceneui::TouchEnded(Touch* touch, Event* event) {
    Node* target = event ? event->getCurrentTarget() : nullptr;
    if (!target || !touch) return;
    // Holds the target until the handler returns, whatever the branches below do to the scene.
    Ref<Node> keep(target);
    // The release runs before the inside test, so a finger that slid off still brings the node
    // back to scale 1. Stopping the press action first keeps two scalings from running against
    // each other.
    target->stopAllActions();
    target->runAction(ScaleTo::create(kReleaseTime, 1.0f));
    if (!isTouchInside(target, touch) || !target->isVisible()) return;

    const std::string& name = target->getName();
    if (name == "zhucaid") {
        playButtonSound();
        // One slide at a time: both flags are down while the bar moves.
        if (menuClosedReady_ || menuOpenReady_) {
            // Which of the two flags was up does not matter here: teshuList takes the direction
            // from the bar's visibility, and its closing callback raises the flag for the state
            // reached.
            menuClosedReady_ = false;
            menuOpenReady_ = false;
            ENGINE_LOG("thisyuyan_4");
            teshuList(target);
        }
    } else if (name == "notouch") {
        // A tap beside the open bar closes it. The menu button is passed instead of the tapped
        // node, because it is the one whose picture and listeners must follow the bar.
        if (menuOpenReady_) {
            menuOpenReady_ = false;
            teshuList(menuButton_);
        }
        showClickParticle(touch);
    } else if (name == "youtanann1_8") {
        tewupList(target);
    } else if (name == "tishibtn") {
        playButtonSound();
        openPopup(3);
    }
}

// Moves the panel and then runs `done` once it has arrived. Callers put whatever must wait for the
// panel to stand still into `done`.
void mianSceneui::slide(Node* panel, const Vec2& to, std::function<void()> done) {
    Ref<Action> move = EaseIn::create(MoveTo::create(kSlideTime, to), kSlideRate);
    panel->runAction(Sequence::create(move, CallFunc::create(std::move(done))));
}

void mianSceneui::teshuList(Node* button) {
    if (!button || !menuBar_) {
        ENGINE_WARN("mianSceneui: no menu bar or menu button to slide");
        return;
    }
    // Captured by value in both callbacks below, so the button still exists when the slide ends
    // and its listeners are resumed.
    Ref<Node> keepButton(button);
    pauseListeners(button);
    float w = menuBar_->getContentSize().width;
    if (!menuBar_->isVisible()) {
        showButtonState(button, true);
        // The bar starts one full width to the left and becomes visible before it moves. That
        // visibility is also what makes the next call take the closing branch.
        menuBar_->setPositionX(-w);
        menuBar_->setVisible(true);
        // The bar tucks its left end under the menu button.
        double buttonWidth = menuButton_ ? menuButton_->getContentSize().width : 0.0;
        // With a button 190 wide the bar stops at x = -190 / 3.8 = -50; without a menu button it
        // stops at 0.
        Vec2 to(float(-buttonWidth / 3.8), menuBar_->getPositionY());
        slide(menuBar_, to, [this, keepButton] {
            for (int i = 0; i < 3; ++i) resumeListeners(menuBarButton(i));
            resumeListeners(keepButton);
            menuOpenReady_ = true;
        });
    } else {
        // The bar's own buttons are paused before it leaves and resumed only after it has fully
        // opened, so none can be tapped in motion.
        for (int i = 0; i < 3; ++i) pauseListeners(menuBarButton(i));
        Vec2 to(-w, menuBar_->getPositionY());
        showButtonState(button, false);
        slide(menuBar_, to, [this, keepButton] {
            // Hidden only on arrival, or the slide out would not be seen.
            menuBar_->setVisible(false);
            resumeListeners(keepButton);
            menuClosedReady_ = true;
        });
    }
}

// Toggles the drawer. The list's visibility, not the drawer's, tells open from closed, so both
// branches must keep it in step with the slide.
void mianSceneui::tewupList(Node* button) {
    if (!inventoryDrawer_ || !inventoryList_) {
        ENGINE_WARN("mianSceneui: no inventory drawer to slide");
        return;
    }
    // The drawer button stays paused until the slide is over: no second slide.
    pauseListeners(drawerButton_);
    float w = inventoryDrawer_->getContentSize().width;
    if (!inventoryList_->isVisible()) {
        AudioHandler::getInstance()->playEffect("tc_eff.mp3", false);
        showButtonState(button, true);
        inventoryDrawer_->setPositionX(w);
        if (hintButton_) hintButton_->setVisible(true);
        inventoryList_->setVisible(true);
        float holderWidth = wuping_ ? wuping_->getContentSize().width : w;
        // The stop is the holder's width less the drawer's: 300 and 260 give x = 40. Without a
        // holder the widths cancel out and the drawer stops at 0.
        Vec2 to(holderWidth - w, inventoryDrawer_->getPositionY());
        slide(inventoryDrawer_, to, [this] {
            inventoryList_->addEventListener([this](ListView* list, ListView::EventType type) {
                selectedItemEvent(list, type);
            });
            inventoryList_->setTouchEnabled(true);
            resumeListeners(drawerButton_);
        });
    } else {
        AudioHandler::getInstance()->playEffect("tchuis_eff.mp3", false);
        showButtonState(button, false);
        Vec2 to(w, inventoryDrawer_->getPositionY());
        // The closed list takes no touches until it is opened again.
        Director::getInstance()->getEventDispatcher()->removeEventListenersForTarget(
            inventoryList_);
        // The list and hint button stay visible until the drawer is out, and only then can the
        // drawer button be tapped again.
        slide(inventoryDrawer_, to, [this] {
            if (hintButton_) hintButton_->setVisible(false);
            inventoryList_->setVisible(false);
            resumeListeners(drawerButton_);
        });
    }
}

void mianSceneui::menuBarTapped(Button* button) {
    const std::string& name = button->getName();
    AudioHandler* audio = AudioHandler::getInstance();
    UserDefault* store = UserDefault::getInstance();
    if (name == "tes0") {
        // 0.000001, not 0: "off" is a volume the audio service refuses to play at.
        if (audio->getEffectsVolume() == 1.0f) {
            button->loadTextures("yinxiao2.png", "yinxiao2.png", "", TextureResType::PLIST);
            audio->setEffectsVolume(0.000001f);
        } else {
            button->loadTextures("yinxiao.png", "yinxiao.png", "", TextureResType::PLIST);
            // Any volume other than exactly 1 counts as off, so a tap then restores full volume.
            audio->setEffectsVolume(1.0f);
        }
        playButtonSound();  // heard only when effects were just switched on
    } else if (name == "tes1") {
        playButtonSound();
        int music = audio->getBgmusicId();
        if (store->getBoolForKey(gamekeys::ismicpalying, false)) {
            button->loadTextures("yinyue2.png", "yinyue2.png", "", TextureResType::PLIST);
            // The choice is stored because GameScene's constructor reads the same key to decide
            // whether to start the room's music.
            store->setBoolForKey(gamekeys::ismicpalying, false);
            // Paused, not stopped, so that the PAUSED test below can resume the same track.
            AudioEngine::pause(music);
        } else {
            button->loadTextures("yinyue.png", "yinyue.png", "", TextureResType::PLIST);
            store->setBoolForKey(gamekeys::ismicpalying, true);
            // Paused music goes on where it stopped; otherwise the room's track starts.
            if (AudioEngine::getState(music) == AudioState::PAUSED)
                AudioEngine::resume(music);
            else
                audio->playBgmusic("game_scene_bg.mp3", 1.0f, true);
        }
    } else if (name == "tes2") {
        playButtonSound();
        openPopup(0);
    }
}

void mianSceneui::showClickParticle(Touch* touch) {
    Ref<ParticleSystem> sparkle = ParticleSystem::create("momclick.plist");
    // The touch location serves unchanged as a child position, which relies on GameScene placing
    // this HUD at 0, 0.
    sparkle->setPosition(touch->getLocation());
    // With an item in hand the file's own colours mark the tap.
    if (!itemSelected_) sparkle->setStartColor(Color4F{1, 1, 1, 1});
    addChild(sparkle);
    runAction(Sequence::create(DelayTime::create(kParticleLife),
                               CallFunc::create([this, sparkle] { removeChild(sparkle, true); })));
}

void mianSceneui::openPopup(int kind) {
    Ref<Popinterface> pop = Popinterface::create(levelNumber_, kind);
    if (!pop) return;  // the pop-up logged why; the level goes on
    pop->setPosition(0, 0);
    pop->setAnchorPoint(Vec2(0, 0));
    addChild(pop);
}

// A refusal lasts kHintWait seconds and then lifts itself: refused at 0 s and again at 1.5 s,
// hints return at 3.5 s. Allowing takes effect at once; a wait still pending then merely sets the
// flag to true again.
void mianSceneui::setkeydakaitis(bool allowed) {
    if (!allowed) {
        // A new refusal restarts the wait.
        unschedule("untis");
        schedule(
            [this](float) {
                hintAllowed_ = true;
                // The scheduled call would repeat every kHintWait seconds, so it removes itself
                // after its first run.
                unschedule("untis");
                ENGINE_LOG("=true");
            },
            kHintWait, "untis");
    }
    hintAllowed_ = allowed;
}

bool mianSceneui::getkeydakaitis() const { return hintAllowed_; }

void mianSceneui::selectedItemEvent(Widget* sender, ListView::EventType type) {
    auto* list = dynamic_cast<ListView*>(sender);
    // -1 stands for a sender that is not a ListView. The index is only logged; nothing is selected
    // here.
    long index = list ? list->getCurSelectedIndex() : -1;
    if (type == ListView::EventType::ON_SELECTED_ITEM_START)
        ENGINE_LOG("select child start index = %ld", index);
    else if (type == ListView::EventType::ON_SELECTED_ITEM_END)
        ENGINE_LOG("select child end index = %ld", index);
}
