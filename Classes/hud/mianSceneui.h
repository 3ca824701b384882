// mianSceneui: the HUD over a running room. The inventory drawer with one
// cell per item and the selection frame; the menu bar (sound, music, menu);
// the drawer and hint buttons; the tap catcher with its click particle; the
// hint-allowed flag. Selecting and deselecting an item runs the level
// script's change lists through GameScene::clickwup.
#pragma once

#include <string>

#include "engine/input/Touch.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "engine/ui/ScrollView.h"

class mianSceneui : public engine::Layer {
public:
    static engine::Ref<mianSceneui> create();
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
    void setkeydakaitis(bool allowed);
    bool getkeydakaitis() const;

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
    bool hasPendingPopup() const { return hasPendingPopup_; }
    const std::string& getPendingPopupName() const { return pendingPopupName_; }
    const std::string& getLastItemName() const { return lastItemName_; }
    bool isMenuClosedReady() const { return menuClosedReady_; }
    bool isMenuOpenReady() const { return menuOpenReady_; }
    int getLevelNumber() const { return levelNumber_; }

protected:
    mianSceneui() = default;

private:
    // ... the implementation adds what it needs here.
    engine::Node* rootNode_ = nullptr;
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
};
