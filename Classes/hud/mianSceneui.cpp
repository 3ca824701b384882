// mianSceneui: set-up and the inventory (cells, selection, removal). The menu
// bar, the drawer slides, the tap catcher and the hint flag are in
// mianSceneuiMenu.cpp.
#include "hud/mianSceneui.h"

#include <new>

#include "core/AudioHandler.h"
#include "core/GameKeys.h"
#include "core/PressFeedback.h"
#include "core/RoomHost.h"
#include "engine/actions/Action.h"
#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/io/AtlasKey.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Layout.h"

using namespace engine;
using engine::ui::Button;
using engine::ui::ImageView;
using engine::ui::Layout;
using engine::ui::ListView;
using engine::ui::ScrollView;
using engine::ui::TextureResType;
using engine::ui::Widget;

namespace {

constexpr const char* kSceneFile = "csb/MainSui.csb";
constexpr const char* kAtlas = "zhujiemui.plist";
constexpr const char* kAtlasTexture = "zhujiemui.pvr.ccz";
// setyouwup puts this tag on the item sprite. The cell also holds a button, and the tag is how the
// other methods find the sprite beside it.
constexpr int kItemTag = 2;
constexpr float kCellWidth = 64, kCellHeight = 63;
using pressfeedback::kPressTime, pressfeedback::kPressScale;
constexpr float kCancelTime = 0.117f, kReleaseTime = 0.217f;

// Runs one Select/Deselect on the level scene. Without a level scene (the HUD
// shown on its own) there is nobody to tell.
void sendToLevel(RoomHost* level, Node* item, EventType event) {
    if (!level) {
        ENGINE_WARN("mianSceneui: no level scene to tell about item '%s'",
                    engine::printable(item ? item->getName() : "").c_str());
        return;
    }
    if (!item) {
        ENGINE_WARN("mianSceneui: inventory cell without its item sprite (tag %d)", kItemTag);
        return;
    }
    level->runRule(item, event);
}

}  // namespace

// Null means that the allocation or Layer::init failed. A scene file that does not load still
// gives a HUD, just one without its nodes.
Ref<mianSceneui> mianSceneui::create() {
    Ref<mianSceneui> hud(new (std::nothrow) mianSceneui());
    if (!hud || !hud->init()) return nullptr;
    return hud;
}

mianSceneui::~mianSceneui() {
    // The slide call-backs point back at this layer; the panels may outlive it
    // for as long as the action manager holds them.
    if (menuBar_) menuBar_->stopAllActions();
    if (inventoryDrawer_) inventoryDrawer_->stopAllActions();
}

Node* mianSceneui::need(Node* parent, const char* name, const char* path) const {
    // A missing parent was reported already; one line per missing branch is enough.
    if (!parent) return nullptr;
    // A scroll view keeps its children in its inner container.
    Node* n = nullptr;
    if (auto* sv = dynamic_cast<ScrollView*>(parent))
        n = sv->getChildByName(name);
    else
        n = parent->getChildByName(name);
    if (!n) ENGINE_ERROR("%s: node '%s' is missing; the HUD goes on without it", kSceneFile, path);
    return n;
}

// Missing nodes are carried as null pointers: need returns null for a null parent, so one missing
// branch blanks what lies below it, and the steps that follow test their own pointer. Only a
// failed Layer::init makes this return false.
bool mianSceneui::init() {
    if (!Layer::init()) return false;
    itemSelected_ = false;
    hasPendingPopup_ = false;
    menuOpenReady_ = false;
    menuClosedReady_ = true;
    hintAllowed_ = true;
    Size visible = Director::getInstance()->getVisibleSize();

    const auto& key = kDefaultAtlasKey;
    // Both texture settings are made before the atlas below is loaded, so that they are in place
    // when its texture is read. Keep this order.
    texture_settings::setAtlasKey(key[0], key[1], key[2], key[3]);
    texture_settings::setPvrImagesHavePremultipliedAlpha(true);
    if (!SpriteFrameCache::getInstance()->addSpriteFramesWithFile(kAtlas, kAtlasTexture))
        ENGINE_ERROR("mianSceneui: atlas %s could not be loaded; HUD images show the marker",
                     kAtlas);

    Ref<Node> root = SceneLoader::createNode(kSceneFile);
    if (!root) {
        // The loader named the problem. The layer stays up without its nodes, so
        // the level scene can still hand it items and the game does not stop.
        ENGINE_ERROR("mianSceneui: %s could not be loaded; no HUD on screen", kSceneFile);
    } else {
        rootNode_ = root.get();
        rootNode_->setPosition(0, 0);
        rootNode_->setAnchorPoint(Vec2(0, 0));
        addChild(rootNode_);
    }

    mainui_ = need(rootNode_, "mainui", "mainui");
    Node* zhuui = need(mainui_, "zhuui", "mainui/zhuui");
    menuBar_ = dynamic_cast<ScrollView*>(need(zhuui, "heng", "mainui/zhuui/heng"));
    // need has already logged a missing node, so this second lookup singles out the other case:
    // the node is there but has the wrong type.
    if (zhuui && zhuui->getChildByName("heng") && !menuBar_)
        ENGINE_ERROR("%s: 'mainui/zhuui/heng' is not a ScrollView; no menu bar", kSceneFile);
    if (menuBar_) {
        menuBar_->setScrollBarEnabled(false);
        menuBar_->setVisible(false);
    }

    // Made whether or not the scene file loaded, because the selection methods use the frame
    // without a null test. The member's own reference keeps it alive while it has no parent,
    // between one cell and the next.
    selectionFrame_ = ImageView::create("xuanzong.png", TextureResType::PLIST);
    selectionFrame_->setAnchorPoint(Vec2(0, 0));
    wuping_ = need(mainui_, "wuping", "mainui/wuping");
    if (wuping_) {
        // Parks the frame one frame width left of the panel's origin; a frame 70 wide goes to x =
        // -70. A frame whose parent is wuping_ means that no item is in hand, and getSelectedItem
        // and cellTapped both rely on that.
        selectionFrame_->setPositionX(-selectionFrame_->getContentSize().width);
        wuping_->addChild(selectionFrame_);
        // Places the panel by the visible width, so it follows the screen: 960 visible and a panel
        // 80 wide give x = 880.
        wuping_->setPositionX(visible.width - wuping_->getContentSize().width);
    }

    inventoryDrawer_ = need(wuping_, "dutu_ly", "mainui/wuping/dutu_ly");
    // The drawer starts shifted right by its own width inside wuping_; 80 wide gives x = 80. The
    // list and the hint button in it start hidden as well.
    if (inventoryDrawer_) inventoryDrawer_->setPositionX(inventoryDrawer_->getContentSize().width);

    Node* list = need(inventoryDrawer_, "wuplist", "mainui/wuping/dutu_ly/wuplist");
    inventoryList_ = dynamic_cast<ListView*>(list);
    if (list && !inventoryList_)
        ENGINE_ERROR("%s: 'wuplist' is not a ListView; items get no cells", kSceneFile);
    if (inventoryList_) {
        inventoryList_->setScrollBarEnabled(false);
        inventoryList_->setVisible(false);
    }
    hintButton_ = need(inventoryDrawer_, "tishibtn", "mainui/wuping/dutu_ly/tishibtn");
    if (hintButton_) hintButton_->setVisible(false);

    menuButton_ = need(mainui_, "zhucaid", "mainui/zhucaid");
    // This button is a child of the drawer, so it moves along with it.
    drawerButton_ = need(inventoryDrawer_, "youtanann1_8", "mainui/wuping/dutu_ly/youtanann1_8");
    tapCatcher_ = need(mainui_, "notouch", "mainui/notouch");
    // Has to follow the lookups above: it reads the button and tap catcher pointers once and skips
    // those that are null, so a node found later would get no listener.
    registerListeners();
    setUpMenuButtons();
    return true;
}

void mianSceneui::registerListeners() {
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    auto began = [this](Touch* t, Event* e) { return TouchBegan(t, e); };
    auto ended = [this](Touch* t, Event* e) { TouchEnded(t, e); };

    Ref<EventListenerTouchOneByOne> a = EventListenerTouchOneByOne::create();
    a->setSwallowTouches(true);
    a->onTouchBegan = began;
    a->onTouchEnded = ended;
    // A listener is tied to the node it is registered for, so each button gets a clone of its own.
    // They swallow touches, which keeps a tap on a button from reaching listeners below it.
    for (Node* target : {menuButton_, drawerButton_, hintButton_})
        if (target) dispatcher->addEventListenerWithSceneGraphPriority(a->clone(), target);

    // The tap catcher only looks: the level scene below gets the same tap.
    Ref<EventListenerTouchOneByOne> b = EventListenerTouchOneByOne::create();
    b->setSwallowTouches(false);
    b->onTouchBegan = began;
    b->onTouchEnded = ended;
    if (tapCatcher_) dispatcher->addEventListenerWithSceneGraphPriority(b, tapCatcher_);
}

// Index 1 gives the name "tes1". Null covers three cases, no bar, no such child and a child that
// is not a Button, so a caller needs one test.
Button* mianSceneui::menuBarButton(int i) const {
    if (!menuBar_) return nullptr;
    std::string name = "tes" + std::to_string(i);
    return dynamic_cast<Button*>(menuBar_->getChildByName(name));
}

void mianSceneui::setUpMenuButtons() {
    if (!menuBar_) return;
    UserDefault* store = UserDefault::getInstance();
    for (int i = 0; i < 3; ++i) {
        Button* b = menuBarButton(i);
        if (!b) {
            ENGINE_ERROR("%s: button 'mainui/zhuui/heng/tes%d' is missing", kSceneFile, i);
            continue;
        }
        b->addTouchEventListener(
            [this](Widget* w, Widget::TouchEventType t) { btncallFunc(w, t); });
        // The bar starts closed: its buttons wait for the opening slide.
        pauseListeners(b);
        // Anything but exactly 1.0 switches to the second picture: a stored 0.5 does, and so does
        // a missing key, which reads as 0.
        if (i == 0 && store->getFloatForKey(gamekeys::EffectsVolume, 0.0f) != 1.0f)
            b->loadTextures("yinxiao2.png", "yinxiao2.png", "", TextureResType::PLIST);
        // A missing key reads as false here, so with nothing stored the music button shows its
        // second picture too.
        if (i == 1 && !store->getBoolForKey(gamekeys::ismicpalying, false))
            b->loadTextures("yinyue2.png", "yinyue2.png", "", TextureResType::PLIST);
    }
}

void mianSceneui::pauseListeners(Node* node) const {
    if (node) Director::getInstance()->getEventDispatcher()->pauseEventListenersForTarget(node);
}

void mianSceneui::resumeListeners(Node* node) const {
    if (node) Director::getInstance()->getEventDispatcher()->resumeEventListenersForTarget(node);
}

// Walks up from the frame's parent, so it works for a cell as well as for the whole list. A frame
// without a parent gives false at once.
bool mianSceneui::holdsSelectionFrame(const Node* node) const {
    for (const Node* p = selectionFrame_->getParent(); p; p = p->getParent())
        if (p == node) return true;
    return false;
}

// The frame hangs on the cell's button, so the way to the item is up twice, from frame to button
// to cell, then down to the child with kItemTag.
Sprite* mianSceneui::getSelectedItem() const {
    Node* button = selectionFrame_->getParent();
    if (!button || button == wuping_) return nullptr;
    Node* cell = button->getParent();
    return cell ? dynamic_cast<Sprite*>(cell->getChildByTag(kItemTag)) : nullptr;
}

// Builds a cell with two children, the item sprite and a button over it that takes the taps. Cell
// and button both carry the item's name: removelistone searches by the cell's name, and cellTapped
// records the button's.
void mianSceneui::setyouwup(Sprite* item) {
    if (!item) {
        ENGINE_WARN("mianSceneui: setyouwup without an item");
        return;
    }
    if (!inventoryList_) {
        ENGINE_ERROR("%s: no list 'wuplist'; item '%s' gets no cell", kSceneFile,
                     engine::printable(item->getName()).c_str());
        return;
    }
    Ref<Layout> cell = Layout::create();
    cell->setContentSize(Size(kCellWidth, kCellHeight));
    cell->setAnchorPoint(Vec2(0, 0));
    cell->addChild(item);
    item->setTag(kItemTag);
    item->setPosition(0, 0);
    item->setAnchorPoint(Vec2(0, 0));

    Ref<Button> button = Button::create("kongbai.png", "kongbai.png", "", TextureResType::PLIST);
    // The centre anchor makes the press scaling work about the button's middle. Half of the 64 by
    // 63 cell puts it at (32, 31.5).
    button->setAnchorPoint(Vec2(0.5f, 0.5f));
    Size size = cell->getContentSize();
    button->setPosition(size.width / 2, size.height / 2);
    button->addTouchEventListener(
        [this](Widget* w, Widget::TouchEventType t) { btncallFunc(w, t); });
    button->setName(item->getName());
    // Added after the item, so the button, and the selection frame that becomes its child, are
    // drawn over the sprite.
    cell->addChild(button);

    cell->setPosition(0, 0);
    cell->setName(item->getName());
    inventoryList_->pushBackCustomItem(cell);
}

// Shared by the menu bar buttons and the inventory cells. Press, move and cancel return inside the
// switch; a finished tap alone goes on to the routing by name.
void mianSceneui::btncallFunc(Widget* sender, Widget::TouchEventType type) {
    if (!sender) return;
    // Handlers below can remove the cell (a rule that uses the item up).
    Ref<Widget> keep(sender);
    switch (type) {
        case Widget::TouchEventType::BEGAN:
            sender->runAction(ScaleTo::create(kPressTime, kPressScale));
            return;
        case Widget::TouchEventType::MOVED:
            return;
        case Widget::TouchEventType::CANCELED:
            // The press scaling may still be running; it is stopped first so that two actions do
            // not set the scale at the same time.
            sender->stopAllActions();
            sender->runAction(ScaleTo::create(kCancelTime, 1.0f));
            return;
        case Widget::TouchEventType::ENDED:
            sender->stopAllActions();
            sender->runAction(ScaleTo::create(kReleaseTime, 1.0f));
            break;
    }
    const std::string& name = sender->getName();
    // Routing goes by name alone, so an inventory item must not be called "tes0", "tes1" or
    // "tes2": its cell would be handled as a menu button.
    if (name == "tes0" || name == "tes1" || name == "tes2") {
        if (auto* b = dynamic_cast<Button*>(sender)) menuBarTapped(b);
        return;
    }
    cellTapped(sender);
}

// Tapping the selected cell puts its item away; tapping another moves the selection. With a key in
// hand, a tap on a lamp runs Deselect for the key and then Select for the lamp, and a second tap
// on the lamp runs Deselect for the lamp.
void mianSceneui::cellTapped(Widget* button) {
    AudioHandler::getInstance()->playEffect("uibtn_eff.wav", false);
    RoomHost* level = room_;
    Node* cell = button->getParent();
    // Held by reference because the rules run below may remove the cell, and the sprite is still
    // needed for the later run and the log line.
    Ref<Node> item(cell ? cell->getChildByTag(kItemTag) : nullptr);
    lastItemName_ = button->getName();

    if (selectionFrame_->getParent() == button) {
        // Putting the item away: a window the script asked for opens first, so
        // the Deselect run finds it open.
        removexuanzhong();
        if (hasPendingPopup_ && level) level->showWindow(pendingPopupName_, true);
        // Cleared even when there is no level to show the window, so a request does not linger
        // until a later item.
        hasPendingPopup_ = false;
        sendToLevel(level, item, EventType::Deselect);
        return;
    }

    Node* frameParent = selectionFrame_->getParent();
    if (frameParent && frameParent != wuping_) {
        Node* otherCell = frameParent->getParent();
        Ref<Node> other(otherCell ? otherCell->getChildByTag(kItemTag) : nullptr);
        // Runs while the frame is still on the old cell, so during this rule getSelectedItem still
        // returns the old item. The rule may take that cell out of the list, which also detaches
        // the frame; removexuanzhong copes with that.
        sendToLevel(level, other, EventType::Deselect);
    }
    removexuanzhong();
    // Must come after removexuanzhong, which sets the flag to false.
    itemSelected_ = true;
    hasPendingPopup_ = false;  // a window pending for the other item is dropped
    // Undoes the parking offset given in init, which would otherwise shift the frame off the cell.
    selectionFrame_->setPositionX(0);
    button->addChild(selectionFrame_);
    // Comes last, with the frame and the flag already in place, so a rule that uses the item up at
    // once lets removelistone see it as selected and clear both.
    sendToLevel(level, item, EventType::Select);
    ENGINE_LOG("butten:%s", engine::printable(item ? item->getName() : "").c_str());
}

// Leaves the frame without a parent instead of parking it on wuping_ again; both states count as
// nothing selected. The level is not told, so a caller that wants a Deselect run sends it itself.
void mianSceneui::removexuanzhong() {
    itemSelected_ = false;
    if (selectionFrame_->getParent()) selectionFrame_->removeFromParentAndCleanup(true);
}

// Takes out the first cell of that name. With two cells called "key", one call leaves the second
// in place; an unknown name changes nothing.
void mianSceneui::removelistone(const std::string& name) {
    RoomHost* level = room_;
    if (!inventoryList_) return;
    Ref<Widget> cell;
    for (const auto& w : inventoryList_->getItems())
        if (w->getName() == name) {
            // The reference keeps the cell alive through the call to the level and its removal
            // from the list. Leaving the loop here means the list is not changed while it is being
            // walked.
            cell = w;
            break;
        }
    if (!cell) return;
    // The level gets the sprite while it still sits in its cell, before the list lets the cell go.
    if (auto* item = dynamic_cast<Sprite*>(cell->getChildByTag(kItemTag)); item && level)
        level->removeItem(item);
    // The frame must not stay on a cell that leaves the list: a later tap would
    // send a Deselect for an item the player no longer has.
    bool wasSelected = holdsSelectionFrame(cell);
    if (wasSelected) selectionFrame_->removeFromParentAndCleanup(true);
    // The index is looked up after the call to the level, so it fits the list as it stands now.
    inventoryList_->removeItem(inventoryList_->getIndex(cell));
    // No Deselect: the rule that removes an item deals with its consequences.
    if (wasSelected) itemSelected_ = false;
}

// Empties the list without telling the level: no removeItem and no Deselect. The frame comes off
// first, since it would otherwise stay on a button that has left the list and getSelectedItem
// could still report its item.
void mianSceneui::diswuplist() {
    if (!inventoryList_) return;
    if (holdsSelectionFrame(inventoryList_)) {
        selectionFrame_->removeFromParentAndCleanup(true);
        itemSelected_ = false;
    }
    inventoryList_->removeAllItems();
}

// Keeps one name, so a second call replaces the first. cellTapped clears the request just before
// it runs Select, so one made during that run or later lasts until the item is put away, when the
// window opens, or until another item is picked, when it is dropped.
void mianSceneui::settanc(const std::string& name) {
    hasPendingPopup_ = true;
    pendingPopupName_ = name;
}

void mianSceneui::setguankNum(int level) { levelNumber_ = level; }
