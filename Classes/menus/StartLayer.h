// StartLayer: the title screen, first scene of every launch and where the
// pop-up's "main menu" returns to. It writes the first-run defaults, plays
// the title music, shows the title artwork and animation, loads the skeleton
// data once per process and offers start (level select on top), rate (the
// review link) and language (a slide-in list).
//
// The class is split by concern: StartLayer.cpp (creation, set-up, the two
// touch handlers), StartLayerLanguage.cpp (start-up language detection, the
// artwork switch, the language panel and its list).
//
// Depends on: core (AudioHandler, ControllerBridage, LocalUtil, GameKeys),
// menus (xuanG), engine scene, ui, skeleton, storage. Main thread only.
#pragma once

#include <string>

#include "engine/actions/Action.h"
#include "engine/input/Touch.h"
#include "engine/skeleton/Skeleton.h"
#include "engine/stage/Scene.h"
#include "engine/ui/ListView.h"

class StartLayer : public engine::Layer {
public:
    // A scene holding a new start screen; the scene alone when the screen
    // cannot be built (the reason is logged).
    static engine::Ref<engine::Scene> scene();
    // Constructs (first-run defaults written) and runs init; null when init fails.
    static engine::Ref<StartLayer> create();

    ~StartLayer() override;
    bool init() override;
    // A scene that asks for it (a child named "dakaixuanguan", left by the last room's
    // way back) gets the level select opened at once; the request is used up.
    void onEnter() override;
    // The level select over the title screen; logged when it cannot be built.
    void openLevelSelect();
    virtual bool TouchBegan(engine::Touch* touch, engine::Event* event);
    virtual void TouchEnded(engine::Touch* touch, engine::Event* event);

    // Language operations (StartLayerLanguage.cpp).
    // Applies the stored code to the title, start and language artwork.
    void setyuyan();
    // Slides the language panel in when hidden, out when shown.
    void teshuList();
    void btncallFunc(engine::ui::Widget* sender, engine::ui::Widget::TouchEventType type);
    void selectedItemEvent(engine::ui::ListView* sender, engine::ui::ListView::EventType type);

    // The code a device language maps to by its first two characters:
    // "zh" CN, "TW" TW, "en" EN, "ja" JP, anything else "moren".
    static std::string codeForDeviceLanguage(const std::string& deviceLanguage);

    // For tests and the headless driver.
    engine::Node* getRootNode() const { return rootNode_; }
    engine::ui::ListView* getLanguageList() const { return languageList_; }
    engine::Node* getLanguagePanel() const { return languagePanel_; }
    engine::ArmatureDisplay* getTitleAnimation() const { return titleAnimation_; }
    bool isPanelReady() const { return panelReady_; }
    bool isSelectionDone() const { return selectionDone_; }

protected:
    StartLayer();

private:
    // Step 8 of init: compares the device language with "beijiyuyan" and
    // derives "yuyan" again when it changed.
    void detectLanguage();
    void setUpLanguageList();
    void loadSkeletonsOnce();
    void buildTitleAnimation();
    void attachListeners();
    // The node "startui" -> name, logged when missing.
    engine::Node* uiChild(const std::string& name) const;
    // "startui" -> "yuyanui" -> "shu", logged when missing or not a list.
    engine::ui::ListView* findLanguageList() const;

    // The scale-up of the button under the finger. Held so touch ended can
    // stop it even after it finished and left the action manager.
    engine::Ref<engine::Action> pressAction_;
    engine::Node* rootNode_ = nullptr;
    engine::ui::ListView* languageList_ = nullptr;
    engine::Node* languagePanel_ = nullptr;
    engine::ArmatureDisplay* titleAnimation_ = nullptr;
    bool selectionDone_ = false;
    bool panelReady_ = false;
};
