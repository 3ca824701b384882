// Popinterface: set-up, the kind switch, the touch handlers, the more-games /
// share strip and closing. The hint chain itself is in PopinterfaceHint.cpp.
#include "popups/Popinterface.h"

#include <new>
#include <string>

#include "core/AudioHandler.h"
#include "core/ControllerBridage.h"
#include "core/GameKeys.h"
#include "core/LevelXml.h"
#include "core/PressFeedback.h"
#include "core/TitleScreen.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/io/AtlasKey.h"
#include "engine/platform/HostUrl.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"

using namespace engine;
using engine::ui::Button;
using engine::ui::ListView;
using engine::ui::TextureResType;
using engine::ui::Widget;

namespace {

using pressfeedback::kPressTime, pressfeedback::kPressScale, pressfeedback::kReleaseTime;
// Strip buttons rest at 0.78 of their size and grow to 0.9128 while pressed. They need their own
// release scale, because the panel's buttons go back to 1.0 instead.
constexpr float kStripScale = 0.78f, kStripPressScale = 0.9128f;
constexpr float kStripPressTime = 0.174f, kStripReleaseTime = 0.117f;
constexpr const char* kClickSound = "button_click.mp3";

// Text pictures switched by language: node name, frame prefix.
constexpr const char* kLanguageArt[][2] = {
    {"qianqpl", "qupinlun"}, {"kanwgg", "kanwtchtis"}, {"fanhui_zjm", "quedinfanh"},
    {"tishi1_4", "putishi"}, {"zhujiembtn", "quedin"}, {"jixubtn", "cancel"},
};

bool adsOn() { return UserDefault::getInstance()->getBoolForKey(gamekeys::isguanggao, false); }

EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }

}  // namespace

// Returns null when the allocation or init fails. In the second case the Ref goes out of scope
// here and takes the half-built layer with it.
Ref<Popinterface> Popinterface::create(int level, int kind) {
    Ref<Popinterface> pop(new (std::nothrow) Popinterface());
    if (!pop || !pop->init(level, kind)) return nullptr;
    return pop;
}

// onExit covers a pop-up leaving the stage. This call covers one that is destroyed without having
// been there, for example after a failed init.
Popinterface::~Popinterface() { ControllerBridage::getInstance()->forgetVideoReceiver(this); }

void Popinterface::onExit() {
    // Off the stage nothing may act on a late video result.
    ControllerBridage::getInstance()->forgetVideoReceiver(this);
    Layer::onExit();
}

// Runs in a fixed order: texture settings, scene file, required nodes, strip, timeline, and the
// first kind last. Each failure that returns false comes before the root is attached and before
// the banner is asked for, so a refused pop-up has nothing to undo.
bool Popinterface::init(int level, int kind) {
    if (!Layer::init()) return false;
    level_ = level;

    // Set before the scene file is loaded, so that textures read along with it fall under these
    // settings.
    const auto& key = kDefaultAtlasKey;
    texture_settings::setAtlasKey(key[0], key[1], key[2], key[3]);
    texture_settings::setPvrImagesHavePremultipliedAlpha(true);

    Ref<Node> root = SceneLoader::createNode(kSceneFile);
    if (!root) {
        ENGINE_ERROR("Popinterface: %s could not be loaded; no pop-up of kind %d", kSceneFile,
                     kind);
        return false;
    }
    // Without the backdrop, the panel or the close button a pop-up would either
    // let taps through or trap the player: refuse it instead.
    backdrop_ = root->getChildByName("notouch");
    panel_ = root->getChildByName("uiceng");
    Node* closeButton = panel_ ? panel_->getChildByName("x_1") : nullptr;
    if (!backdrop_ || !panel_ || !closeButton) {
        ENGINE_ERROR("Popinterface: %s has no node '%s'; no pop-up of kind %d", kSceneFile,
                     !backdrop_ ? "notouch"
                     : !panel_  ? "uiceng"
                                : "uiceng/x_1",
                     kind);
        return false;
    }
    // A bare pointer is enough here: addChild below makes the tree part of this layer, which keeps
    // it alive after the local Ref ends.
    rootNode_ = root.get();
    rootNode_->setPosition(0, 0);
    rootNode_->setAnchorPoint(Vec2(0, 0));
    addChild(root);

    // Paired with hideAd in close(), which asks the same stored setting again.
    if (adsOn()) ControllerBridage::getInstance()->showAd();

    panel_->setPositionX(Director::getInstance()->getVisibleSize().width / 2);
    // The cast also gives null when a node of that name exists but is no ListView, so other code
    // must test hintList_ before using it.
    hintList_ = dynamic_cast<ListView*>(panel_->getChildByName("GmLvew"));
    if (!hintList_)
        ENGINE_WARN("Popinterface: %s has no list 'uiceng/GmLvew'; the hint page stays empty",
                    kSceneFile);
    buildStrip();

    timeline_ = SceneLoader::createTimeline(kSceneFile);
    if (timeline_)
        rootNode_->runAction(timeline_);
    else
        ENGINE_ERROR("Popinterface: %s has no readable timeline; every kind shows the same nodes",
                     kSceneFile);
    // Has to come last, since Listener uses the strip, the hint list and the timeline set up
    // above. With kind 2 and no ads it already moves on to the hint page here, before the pop-up
    // has a parent.
    Listener(kind);
    return true;
}

// Builds the two-button strip in code and hangs it on "Image_1". Listener shows it for kinds 3 and
// 5 and hides it otherwise; if the holder is absent, strip_ stays null and the pop-up works
// without it.
void Popinterface::buildStrip() {
    Node* holder = panel_->getChildByName("Image_1");
    if (!holder) {
        ENGINE_WARN("Popinterface: %s has no node 'uiceng/Image_1'; no more-games/share strip",
                    kSceneFile);
        return;
    }
    Ref<ListView> strip = ListView::create();
    strip->setDirection(ListView::Direction::HORIZONTAL);
    strip->setScrollBarEnabled(false);
    strip->setClippingEnabled(false);
    strip->setContentSize(Size(180, 80));
    strip->setAnchorPoint(Vec2(0.5f, 0.5f));
    strip->setItemsMargin(10);
    holder->addChild(strip);

    Size last;
    for (const std::string file : {"pmoregame.png", "Icon-fenx.png"}) {
        Ref<Button> button = Button::create(file, file, "", TextureResType::LOCAL);
        button->setAnchorPoint(Vec2(0.5f, 0.5f));
        const Size& s = button->getContentSize();
        button->setPosition(s.width / 2, s.height / 2);
        // Dropping the four characters of ".png" turns "pmoregame.png" into "pmoregame".
        // btncallFunc tells the buttons apart by these names, so renaming a picture means changing
        // the comparison there too.
        std::string name = file.substr(0, file.size() - 4);
        button->setName(name);
        ENGINE_LOG("btname=%s", engine::printable(name).c_str());
        button->setScale(kStripScale);
        strip->pushBackCustomItem(button);
        last = s;
    }
    strip->setName("plybtnconter");
    // The place follows from the unscaled size of the last button alone: a picture of 60 by 60
    // would put the strip at (75, 40).
    strip->setPosition(float(double(last.width) / 0.8), last.height / 1.5f);
    strip_ = strip.get();
}

Node* Popinterface::panelChild(const std::string& name) const {
    return panel_ ? panel_->getChildByName(name) : nullptr;
}

// The timeline's frame number is the kind. The stored kind_ answers only when the scene file had
// no readable timeline.
int Popinterface::getKind() const { return timeline_ ? timeline_->getCurrentFrame() : kind_; }

// A cast across to an unrelated base: it succeeds only if the parent's class also derives from
// HintGate, and gives null while the pop-up has no parent.
HintGate* Popinterface::hintGate() const { return dynamic_cast<HintGate*>(getParent()); }

// Each node gets its own clone, all with the callbacks of the current touchListener_. The clone is
// also kept in registered_, as that list is what unregisterTouchListener works from.
void Popinterface::listenOn(Node* node) {
    if (!node || !touchListener_) return;
    Ref<EventListenerTouchOneByOne> clone = touchListener_->clone();
    dispatcher()->addEventListenerWithSceneGraphPriority(clone, node);
    registered_.push_back(clone);
}

// Also clears touchListener_, so listenOn does nothing until Listener has made a new one. It
// therefore belongs before a Listener call, not after it.
void Popinterface::unregisterTouchListener() {
    for (auto& l : registered_) dispatcher()->removeEventListener(l);
    registered_.clear();
    touchListener_.reset();
}

// Moves the timeline first and then dresses the nodes for that frame. It only adds touch
// listeners: clones from an earlier kind stay registered until unregisterTouchListener is called.
void Popinterface::Listener(int kind) {
    Ref<Popinterface> keep(this);  // the video check may switch kinds inside this call
    kind_ = kind;
    if (timeline_) {
        timeline_->gotoFrameAndPause(kind);
        if (timeline_->getLastKeyFrame() < kind)
            ENGINE_WARN("Popinterface: %s has no timeline frame %d; the last frame stays",
                        kSceneFile, kind);
    }

    Node* primary = panelChild("zhujiembtn");
    if (strip_) {
        if (kind == 3 || kind == 5) {
            strip_->setVisible(true);
            // The main button has no task in the hint kinds, so listeners left on it from an
            // earlier kind are taken off.
            if (primary) dispatcher()->removeEventListenersForTarget(primary);
            for (const auto& item : strip_->getItems()) {
                item->addTouchEventListener([this](Widget* sender, Widget::TouchEventType type) {
                    btncallFunc(sender, type);
                });
                ENGINE_LOG("anniubtn%f", double(item->getPositionX()));
                ENGINE_LOG("anniubtn%f", double(item->getPositionX()));
            }
        } else {
            strip_->setVisible(false);
        }
    }

    applyLanguage();

    touchListener_ = EventListenerTouchOneByOne::create();
    touchListener_->setSwallowTouches(true);
    touchListener_->onTouchBegan = [this](Touch* t, Event* e) { return TouchBegan(t, e); };
    touchListener_->onTouchEnded = [this](Touch* t, Event* e) { TouchEnded(t, e); };
    listenOn(backdrop_);
    listenOn(panelChild("x_1"));

    switch (kind) {
        case 3:
            listenOn(panelChild("tishi1_4"));
            break;
        case 5:
            if (hintList_) {
                hintList_->setScrollBarEnabled(false);
                hintList_->setVisible(true);
                hintList_->setItemsMargin(-1);
                hintList_->addEventListener([this](ListView* list, ListView::EventType type) {
                    selectedItemEvent(list, type);
                });
            }
            break;
        case 2:
            // With ads off or no video ready this goes through stctishi to a nested Listener(5),
            // so the pop-up may already be of kind 5 when the call returns.
            videoCheck();
            break;
        default:
            break;
    }
    if (closed_) return;
    if (kind == 0 || kind == 1 || kind == 2) {
        listenOn(primary);
        listenOn(panelChild("jixubtn"));
    }
}

// Swaps the text pictures for those of the stored language. For "moren", "CN", an empty or an
// unknown code, or an atlas that does not load, the scene file's own pictures stay.
void Popinterface::applyLanguage() {
    std::string code = UserDefault::getInstance()->getStringForKey(gamekeys::yuyan);
    if (code == "moren" || code == "CN" || code.empty()) return;
    // The code becomes a folder name: only a known one is used.
    if (levelxml::languageFolderFor(code) != code) return;
    auto* frames = SpriteFrameCache::getInstance();
    std::string atlas = code + "/yuyan.plist";
    if (!frames->addSpriteFramesWithFile(atlas, code + "/yuyan.pvr.ccz")) {
        ENGINE_WARN("Popinterface: %s could not be loaded; the pop-up keeps its Chinese text",
                    atlas.c_str());
        return;
    }
    // A frame name is prefix, code and ".png": for a code XX, node "zhujiembtn" gets
    // "quedinXX.png". A node that is absent or no Sprite is passed over without a warning, since
    // the kinds need not share all of them.
    for (const auto& art : kLanguageArt) {
        auto* sprite = dynamic_cast<Sprite*>(panelChild(art[0]));
        std::string frame = std::string(art[1]) + code + ".png";
        if (!sprite) continue;
        if (!frames->hasSpriteFrame(frame)) {
            ENGINE_WARN("Popinterface: %s has no frame %s; '%s' keeps its picture", atlas.c_str(),
                        frame.c_str(), art[0]);
            continue;
        }
        // Must precede the size read below, because the new frame can differ in size from the old
        // one and the children are centred by it.
        sprite->setSpriteFrame(frame);
        // Plates under a text picture stay centred on it.
        const Size& s = sprite->getContentSize();
        for (const auto& child : sprite->getChildren())
            child->setPosition(s.width / 2, s.height / 2);
    }
}

// Returning true claims the touch, and with swallowing on it goes no further; false lets it pass
// to other listeners. Visibility is not tested here but at release, in TouchEnded.
bool Popinterface::TouchBegan(Touch* touch, Event* event) {
    Node* target = event ? event->getCurrentTarget() : nullptr;
    if (!target || !touch || !isTouchInside(target, touch)) return false;
    pressAction_ = ScaleTo::create(kPressTime, kPressScale);
    target->runAction(pressAction_);
    return true;
}

// Undoes the press effect in any case, then acts only if the finger was lifted inside a visible
// target and the pop-up is still open. The action depends on the node's name and, for the main
// button, on the kind.
void Popinterface::TouchEnded(Touch* touch, Event* event) {
    Node* target = event ? event->getCurrentTarget() : nullptr;
    if (!target || !touch) return;
    // close() may drop the last other reference to the pop-up and its nodes. These two keep both
    // alive until the method returns.
    Ref<Popinterface> keep(this);
    Ref<Node> keepTarget(target);
    int kind = getKind();
    // The press action could still be running after a quick tap and would work against the scale
    // back to 1.0.
    if (pressAction_) target->stopAction(pressAction_);
    pressAction_.reset();
    target->runAction(ScaleTo::create(kReleaseTime, 1.0f));
    if (closed_ || !isTouchInside(target, touch) || !target->isVisible()) return;

    const std::string& name = target->getName();
    if (name == "notouch") return;  // the backdrop only keeps taps from the level
    AudioHandler::getInstance()->playEffect(kClickSound, false);
    if (name == "jixubtn" || name == "x_1") {
        close();
    } else if (name == "zhujiembtn") {
        if (kind == 0) {
            // Closing first hides the banner and lets go of the video receiver while the level's
            // scene still stands; the scene change comes after.
            close();
            AudioEngine::stop(AudioHandler::getInstance()->getBgmusicId());
            if (Ref<Scene> title = titlescreen::scene())
                Director::getInstance()->replaceScene(title);
        } else if (kind == 1) {
            reviewButton();
        } else if (kind == 2) {
            videoButton();
        }
    } else if (name == "tishi1_4") {
        hintButton();
    }
}

// Only ENDED gets past the switch. A cancelled touch shrinks the button again but opens nothing.
void Popinterface::btncallFunc(Widget* sender, Widget::TouchEventType type) {
    if (!sender) return;
    switch (type) {
        case Widget::TouchEventType::BEGAN:
            sender->runAction(ScaleTo::create(kStripPressTime, kStripPressScale));
            return;
        case Widget::TouchEventType::MOVED:
            return;
        case Widget::TouchEventType::CANCELED:
            sender->stopAllActions();
            sender->runAction(ScaleTo::create(kStripReleaseTime, kStripScale));
            return;
        case Widget::TouchEventType::ENDED:
            // The press action is not stored for strip buttons, so all actions of the button are
            // stopped before it shrinks.
            sender->stopAllActions();
            sender->runAction(ScaleTo::create(kStripReleaseTime, kStripScale));
            break;
    }
    ControllerBridage* bridge = ControllerBridage::getInstance();
    if (sender->getName() == "pmoregame")
        engine::openURL(bridge->geturl("moreurl"));  // refuses anything but web and store links
    else if (sender->getName() == "Icon-fenx")
        bridge->fengxiang();
}

void Popinterface::close() {
    if (closed_) return;
    // Set before anything else, so a second call returns at once and a late video result is
    // ignored.
    closed_ = true;
    ControllerBridage::getInstance()->forgetVideoReceiver(this);
    if (adsOn()) ControllerBridage::getInstance()->hideAd();
    // Comes last because it can release this object. The paths leading here, TouchEnded and
    // onRestoreFinished, hold a Ref for that reason.
    removeFromParent();
}
