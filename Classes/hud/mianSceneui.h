// mianSceneui: the HUD over a running room. The inventory drawer with one
// cell per item and the selection frame; the menu bar (sound, music, menu);
// the drawer and hint buttons; the tap catcher with its click particle; the
// hint-allowed flag. Selecting and deselecting an item runs the level
// script's change lists through its room (RoomHost::runRule).
#pragma once

#include <functional>
#include <string>

#include "engine/input/Touch.h"
#include "engine/scene/Sprite.h"
#include "engine/stage/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "engine/ui/ScrollView.h"
#include "popups/HintGate.h"

class RoomHost;

class mianSceneui : public engine::Layer, public HintGate {
public:
    static engine::Ref<mianSceneui> create();
    // The room told of item taps and removals; borrowed (the HUD lives inside it). Without
    // one (the HUD shown on its own) they are only logged.
    void setRoomHost(RoomHost* room) { room_ = room; }
    ~mianSceneui() override;
    bool init() override;
    virtual bool TouchBegan(engine::Touch* touch, engine::Event* event);
    virtual void TouchEnded(engine::Touch* touch, engine::Event* event);

    // Inventory (called by the level runtime).
    void setyouwup(engine::Sprite* item);
    void removelistone(const std::string& name);
    void removexuanzhong();
    void diswuplist();
    void settanc(const std::string& name);
    void setguankNum(int level);

    // The hint-allowed flag ("untis" timer).
    void setkeydakaitis(bool allowed) override;
    bool getkeydakaitis() const override;

    // Widget handlers.
    void btncallFunc(engine::ui::Widget* sender, engine::ui::Widget::TouchEventType type);
    void selectedItemEvent(engine::ui::Widget* sender, engine::ui::ListView::EventType type);

    // Slides.
    void teshuList(engine::Node* button);
    void tewupList(engine::Node* button);

    // For tests and the other layers.
    engine::Node* getRootNode() const { return rootNode_; }
    engine::ui::ListView* getInventoryList() const { return inventoryList_; }
    engine::Node* getSelectionFrame() const { return selectionFrame_.get(); }
    bool isItemSelected() const { return itemSelected_; }
    // The item sprite of the cell the selection frame is on; null when no item is in hand.
    engine::Sprite* getSelectedItem() const;
    bool hasPendingPopup() const { return hasPendingPopup_; }
    const std::string& getPendingPopupName() const { return pendingPopupName_; }
    const std::string& getLastItemName() const { return lastItemName_; }
    bool isMenuClosedReady() const { return menuClosedReady_; }
    bool isMenuOpenReady() const { return menuOpenReady_; }
    int getLevelNumber() const { return levelNumber_; }

protected:
    mianSceneui() = default;

private:
    // Scene-file nodes: borrowed, owned by rootNode_'s tree (null when the file
    // lacks them; every use checks).
    engine::Node* rootNode_ = nullptr;
    RoomHost* room_ = nullptr;
    engine::ui::ScrollView* menuBar_ = nullptr;
    engine::Node* inventoryDrawer_ = nullptr;
    engine::ui::ListView* inventoryList_ = nullptr;
    engine::Ref<engine::Node> selectionFrame_;
    bool menuClosedReady_ = true;
    bool menuOpenReady_ = false;
    bool hasPendingPopup_ = false;
    std::string pendingPopupName_;
    bool itemSelected_ = false;
    std::string lastItemName_;
    bool hintAllowed_ = true;
    int levelNumber_ = 0;
    engine::Node* mainui_ = nullptr;
    engine::Node* wuping_ = nullptr;
    engine::Node* menuButton_ = nullptr;    // "zhucaid"
    engine::Node* drawerButton_ = nullptr;  // "youtanann1_8"
    engine::Node* hintButton_ = nullptr;    // "tishibtn"
    engine::Node* tapCatcher_ = nullptr;    // "notouch"

    // Child `name` of `parent`; null when either is missing, with a log line
    // naming the scene file and `path` when the parent is there.
    engine::Node* need(engine::Node* parent, const char* name, const char* path) const;
    void registerListeners();
    void setUpMenuButtons();
    engine::ui::Button* menuBarButton(int i) const;
    void pauseListeners(engine::Node* node) const;
    void resumeListeners(engine::Node* node) const;
    // The two panels' move: 0.3678 s eased in at rate 0.168, then `done`.
    void slide(engine::Node* panel, const engine::Vec2& to, std::function<void()> done);

    void cellTapped(engine::ui::Widget* button);
    void menuBarTapped(engine::ui::Button* button);
    void showClickParticle(engine::Touch* touch);
    // Pop-up kinds: 0 the menu, 3 the hint offer.
    void openPopup(int kind);
    // True when selectionFrame_ sits somewhere below `node`.
    bool holdsSelectionFrame(const engine::Node* node) const;
};
