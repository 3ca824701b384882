// StartLayer: creation, set-up and the touch handlers of the title screen.
#include "menus/StartLayer.h"

#include <algorithm>
#include <new>

#include "core/AudioHandler.h"
#include "core/ControllerBridage.h"
#include "core/GameKeys.h"
#include "core/PressFeedback.h"
#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/io/AtlasKey.h"
#include "engine/platform/HostUrl.h"
#include "engine/render/TextureCache.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/Button.h"
#include "menus/xuanG.h"

using namespace engine;

namespace {

// Builds the title screen from a scene file and turns touches on its nodes into actions. scene()
// calls create(), and the constructor calls writeFirstRunDefaults() before init() reads the store.
// init() loads the node tree, settles the language, builds the title animation and attaches the
// listeners; later steps use the results of earlier ones, so their order matters. Touches then
// arrive at TouchBegan and TouchEnded, which picks the action by the name of the touched node.
// panelReady_ is shared with teshuList() and keeps two panel slides from overlapping.
constexpr const char* kTag = "tenrooms";
constexpr const char* kSceneFile = "csb/startScene.csb";
using pressfeedback::kPressScale;
using pressfeedback::kPressTime;
using pressfeedback::kReleaseTime;

// The skeletons the dialogues build their armatures from, in load order.
constexpr const char* kSkeletonFiles[][2] = {
    {"res/longg/hongnv_ske.dbbin", "res/longg/hongnv_tex.json"},
    {"res/longg/shangxia_1_ske.dbbin", "res/longg/shangxia_1_tex.json"},
};

EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }

// Returns null without a log when the parent itself is null. Lookups can therefore be chained, and
// a break in the chain is reported once, at the level where it happened.
Node* childOf(Node* parent, const char* parentName, const std::string& name) {
    Node* n = parent ? parent->getChildByName(name) : nullptr;
    if (!n && parent)
        logLine(LogLevel::Warn, kTag, "%s: node '%s' is missing under '%s'", kSceneFile,
                name.c_str(), parentName);
    return n;
}

}  // namespace

Ref<Scene> StartLayer::scene() {
    Ref<Scene> scene = Scene::create();
    Ref<StartLayer> layer = create();
    if (scene && layer) scene->addChild(layer);
    return scene;
}

Ref<StartLayer> StartLayer::create() {
    Ref<StartLayer> layer(new (std::nothrow) StartLayer());
    if (!layer || !layer->init()) {
        logLine(LogLevel::Error, kTag, "start screen: could not be built");
        return nullptr;
    }
    return layer;
}

// Runs before init(), which reads the music and skeleton flags from the store.
StartLayer::StartLayer() { writeFirstRunDefaults(); }

StartLayer::~StartLayer() = default;

void StartLayer::onEnter() {
    Layer::onEnter();
    // scene() adds this layer straight to the scene, so the request is a sibling of this layer.
    // Clearing its name instead of removing the node leaves the scene's child list unchanged
    // during the walk, and a later onEnter finds no request.
    Node* scene = getParent();
    Node* request = scene ? scene->getChildByName("dakaixuanguan") : nullptr;
    if (!request) return;
    request->setName("");  // used up; the scene is still walking its children
    openLevelSelect();
}

void StartLayer::openLevelSelect() {
    Ref<xuanG> select = xuanG::create();
    if (!select) {
        logLine(LogLevel::Error, kTag, "start screen: the level select could not be opened");
        return;
    }
    select->setPosition(0, 0);
    select->setAnchorPoint(Vec2(0, 0));
    addChild(select);
}

Node* StartLayer::uiChild(const std::string& name) const {
    return childOf(rootNode_ ? rootNode_->getChildByName("startui") : nullptr, "startui", name);
}

ui::ListView* StartLayer::findLanguageList() const {
    Node* shu = childOf(uiChild("yuyanui"), "yuyanui", "shu");
    auto* list = dynamic_cast<ui::ListView*>(shu);
    if (shu && !list) logLine(LogLevel::Warn, kTag, "%s: 'shu' is not a list", kSceneFile);
    return list;
}

bool StartLayer::init() {
    if (!Layer::init()) return false;
    Size visible = Director::getInstance()->getVisibleSize();

    texture_settings::setAtlasKey(kDefaultAtlasKey[0], kDefaultAtlasKey[1], kDefaultAtlasKey[2],
                                  kDefaultAtlasKey[3]);
    texture_settings::setPvrImagesHavePremultipliedAlpha(true);

    // The panel starts at rest. While this is false, TouchEnded does nothing more for the language
    // button than the press feedback and the click.
    panelReady_ = true;

    Ref<Node> root = SceneLoader::createNode(kSceneFile);
    if (!root) {
        logLine(LogLevel::Error, kTag, "start screen: %s could not be loaded", kSceneFile);
        return false;
    }
    rootNode_ = root.get();
    Node* startui = childOf(rootNode_, "root", "startui");
    if (startui) startui->setPositionX(visible.width / 2);
    addChild(rootNode_);

    auto* store = UserDefault::getInstance();
    if (store->getBoolForKey(gamekeys::ismicpalying))
        AudioHandler::getInstance()->playBgmusic("main_music.mp3", 1.0f, true);
    applySavedSoundSettings();

    // Adds the button 'tes3' to the list, so it must come before attachListeners(), which looks
    // the buttons up by name.
    setUpLanguageList();

    // May rewrite the stored language code, which setyuyan() then reads to choose the artwork. In
    // the other order, a changed device language would not show in the artwork yet.
    detectLanguage();
    setyuyan();

    loadSkeletonsOnce();
    buildTitleAnimation();

    languagePanel_ = uiChild("yuyanui");
    languageList_ = findLanguageList();
    if (languageList_) {
        languageList_->setScrollBarEnabled(false);
        // teshuList() reads this visibility to choose the direction, so the first press slides the
        // list in.
        languageList_->setVisible(false);
    }

    attachListeners();

    // The backdrop is only for closing an open panel; it waits, paused, until one opens.
    runAction(Sequence::create(CallFunc::create([this] {
        // By the time the action runs, attachListeners() has registered the listener to pause.
        // teshuList() resumes it when the panel opens and pauses it again on closing.
        if (Node* backdrop = uiChild("notouch"))
            dispatcher()->pauseEventListenersForTarget(backdrop);
    })));
    return true;
}

void StartLayer::loadSkeletonsOnce() {
    auto* store = UserDefault::getInstance();
    if (store->getBoolForKey(gamekeys::islongload)) return;
    // The factory logs a file that is missing or bad; the dialogues then go without.
    auto* factory = SkeletonFactory::getInstance();
    for (const auto& files : kSkeletonFiles) {
        factory->loadSkeletonData(files[0]);
        factory->loadTextureAtlasData(files[1]);
    }
    // Set even if a file failed to load, so while the flag stays true the files are not tried
    // again.
    store->setBoolForKey(gamekeys::islongload, true);
}

void StartLayer::buildTitleAnimation() {
    Node* holder = childOf(rootNode_, "root", "Image_2");
    if (!holder) return;
    Ref<ArmatureDisplay> title = SkeletonFactory::getInstance()->buildArmatureDisplay("Armature");
    if (!title) {
        logLine(LogLevel::Warn, kTag, "start screen: no armature 'Armature'; no title animation");
        return;
    }
    // Placed for the 854 x 480 design, worked out in double precision.
    title->setPosition(float(854 / 1.68), float(480 / 2.8));
    Size visible = Director::getInstance()->getVisibleSize();
    // The smaller ratio of design size to visible size serves both axes, which keeps the
    // proportions. At 960 x 640 the ratios are about 0.89 and 0.75, so m is 0.75 and the scales
    // are -0.75 and 0.75; at 854 x 480 m is 1.
    float m = std::min(854 / visible.width, 480 / visible.height);
    title->setScaleX(-m);  // the artwork faces the other way
    title->setScaleY(m);
    title->getAnimation()->play("kaishin", -1);
    holder->addChild(title);
    titleAnimation_ = title.get();
}

void StartLayer::attachListeners() {
    // A template: each button gets its own clone, since one listener can be registered only once.
    Ref<EventListenerTouchOneByOne> buttons = EventListenerTouchOneByOne::create();
    buttons->setSwallowTouches(true);
    buttons->onTouchBegan = [this](Touch* t, Event* e) { return TouchBegan(t, e); };
    buttons->onTouchEnded = [this](Touch* t, Event* e) { TouchEnded(t, e); };
    for (const char* name : {"kaishiyouxi_3", "zhan_5", "yuyan_4"})
        if (Node* n = uiChild(name))
            dispatcher()->addEventListenerWithSceneGraphPriority(buttons->clone(), n);

    // The backdrop lets touches through: it only closes the panel.
    Ref<EventListenerTouchOneByOne> backdrop = EventListenerTouchOneByOne::create();
    backdrop->setSwallowTouches(false);
    // The backdrop shares the buttons' handlers. TouchEnded treats its name like the language
    // button's, so a tap on it toggles the open panel shut.
    backdrop->onTouchBegan = buttons->onTouchBegan;
    backdrop->onTouchEnded = buttons->onTouchEnded;
    if (Node* n = uiChild("notouch"))
        dispatcher()->addEventListenerWithSceneGraphPriority(backdrop, n);

    if (!languageList_) return;
    for (int i = 0; i < 4; ++i) {
        std::string name = "tes" + std::to_string(i);
        auto* button = dynamic_cast<ui::Widget*>(languageList_->getChildByName(name));
        if (!button) {
            logLine(LogLevel::Warn, kTag, "%s: language button '%s' is missing in 'shu'",
                    kSceneFile, name.c_str());
            continue;
        }
        button->addTouchEventListener(
            [this](ui::Widget* w, ui::Widget::TouchEventType type) { btncallFunc(w, type); });
    }
}

bool StartLayer::TouchBegan(Touch* touch, Event* event) {
    Node* target = event->getCurrentTarget();
    if (!target || !isTouchInside(target, touch)) return false;
    pressAction_ = ScaleTo::create(kPressTime, kPressScale);
    target->runAction(pressAction_);
    return true;
}

void StartLayer::TouchEnded(Touch* touch, Event* event) {
    Node* target = event->getCurrentTarget();
    if (!target) return;
    // Keep the target alive: a button below may open a screen over this one.
    Ref<Node> keep(target);
    Ref<Action> back = ScaleTo::create(kReleaseTime, 1.0f);
    // The press scale may still be running; left alone, it would compete with the scale back to 1.
    target->stopAction(pressAction_);
    target->runAction(back);
    // A finger that slid off the button only gets the scale back, with no sound or action.
    if (!isTouchInside(target, touch)) return;

    AudioHandler::getInstance()->playEffect("button_click.mp3", false);
    const std::string& name = target->getName();
    if (name == "kaishiyouxi_3") {
        openLevelSelect();
    } else if (name == "zhan_5") {
        engine::openURL(ControllerBridage::getInstance()->geturl("gamereview"));
    } else if (name == "yuyan_4" || name == "notouch") {
        if (!panelReady_) return;  // a slide is still running
        // teshuList() sets it true again when the slide ends, or at once when there is no list.
        panelReady_ = false;
        logLine(LogLevel::Debug, kTag, "thisyuyan_4");
        teshuList();
    }
}
