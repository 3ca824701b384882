// Popinterface: every pop-up shown during a level, a full-screen layer the HUD
// adds over itself. One scene file ("csb/sbaiScene.csb") holds all kinds; the
// kind is the timeline frame: 0 back to the main menu, 1 review request,
// 2 video offer, 3 hint offer, 5 hint page. A backdrop swallows every tap
// that misses the buttons; the banner ad shows while it is open (ads on).
//
// The class is split by concern: Popinterface.cpp (set-up, kind switch, the
// touch handlers, closing), PopinterfaceHint.cpp (the hint chain 3 -> 1 -> 2
// -> 5, the rewarded video and the hint page).
//
// Depends on: core (AudioHandler, ControllerBridage, GameKeys, TitleScreen for the way
// out, VideoReceiver), popups (HintGate: the hint-allowed flag of its parent).
// Main thread only.
#pragma once

#include <vector>

#include "core/VideoReceiver.h"
#include "engine/actions/Action.h"
#include "engine/assets/SceneLoader.h"
#include "engine/input/Touch.h"
#include "engine/stage/Scene.h"
#include "engine/ui/ListView.h"
#include "engine/ui/Widget.h"
#include "popups/HintGate.h"

class Popinterface : public engine::Layer, public VideoReceiver {
public:
    static constexpr const char* kSceneFile = "csb/sbaiScene.csb";

    // A pop-up of `kind` for `level`, or null (logged) when the scene file is
    // missing or lacks the backdrop, the panel or the close button.
    static engine::Ref<Popinterface> create(int level, int kind);

    ~Popinterface() override;
    using engine::Layer::init;
    virtual bool init(int level, int kind);
    virtual bool TouchBegan(engine::Touch* touch, engine::Event* event);
    virtual void TouchEnded(engine::Touch* touch, engine::Event* event);

    // Switches to `kind`: timeline frame, language artwork, touch targets.
    void Listener(int kind);
    // The more-games and share buttons of the strip.
    void btncallFunc(engine::ui::Widget* sender, engine::ui::Widget::TouchEventType type);

    // Hint flow (PopinterfaceHint.cpp).
    // Shows the hint page of this pop-up's level.
    void stctishi(bool unused);
    // The host's verdict on the rewarded video this pop-up asked for.
    void onRestoreFinished(bool watched) override;
    // Selection handler of the hint list "GmLvew".
    void selectedItemEvent(engine::ui::Widget* sender, engine::ui::ListView::EventType type);

    void onExit() override;

    // For tests and the headless driver.
    int getKind() const;
    int getLevel() const { return level_; }
    bool isClosed() const { return closed_; }
    engine::Node* getRootNode() const { return rootNode_; }
    engine::Node* getPanel() const { return panel_; }
    // The node of the scene file's panel "uiceng" named `name`, or null.
    engine::Node* panelChild(const std::string& name) const;
    engine::ui::ListView* getStrip() const { return strip_; }
    engine::ui::ListView* getHintList() const { return hintList_; }

protected:
    Popinterface() = default;

private:
    // Removes the pop-up (banner hidden while ads are on). Safe to call twice.
    void close();
    // Registers a clone of touchListener_ on `node` (skipped when null).
    void listenOn(engine::Node* node);
    // Drops the listeners of the current kind from the dispatcher.
    void unregisterTouchListener();
    void applyLanguage();
    void buildStrip();
    // The hint-allowed flag of the layer this pop-up sits on (the HUD), or null.
    HintGate* hintGate() const;

    // Hint chain steps (PopinterfaceHint.cpp).
    void hintButton();
    void reviewButton();
    void videoCheck();
    void videoButton();

    int level_ = 0;
    int kind_ = 0;  // the kind asked for last (when the timeline lacks its frame)
    bool closed_ = false;
    // Scene-file nodes: borrowed, owned by rootNode_'s tree; null when absent.
    engine::Node* rootNode_ = nullptr;
    engine::Node* panel_ = nullptr;             // "uiceng"
    engine::Node* backdrop_ = nullptr;          // "notouch"
    engine::ui::ListView* strip_ = nullptr;     // "plybtnconter", made in code
    engine::ui::ListView* hintList_ = nullptr;  // "uiceng/GmLvew"
    engine::Ref<engine::ActionTimeline> timeline_;
    // The latest kind's listener and the clones it registered.
    engine::Ref<engine::EventListenerTouchOneByOne> touchListener_;
    std::vector<engine::Ref<engine::EventListenerTouchOneByOne>> registered_;
    engine::Ref<engine::Action> pressAction_;
};
