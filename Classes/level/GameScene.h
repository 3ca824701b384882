// GameScene: the layer that plays one room. It loads the room's scene file and
// its two documents (the level script or saved copy, and the hint script),
// routes taps on the listed room objects to their rules (clickwup), applies
// a view's recorded state, and hands over to the next room or ends the game.
// The level document is the room's program and its saved state at once.
//
// The class is split by concern: GameScene.cpp (creation, loading, touches,
// timers), GameSceneRules.cpp (the interpreter), GameSceneView.cpp (view
// state), GameSceneEnd.cpp (level end and the two windows).
#pragma once

#include <tinyxml2.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/SceneLoader.h"
#include "engine/input/Touch.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Label.h"
#include "level/ElementMatch.h"
#include "level/EventType.h"

class mianSceneui;
class gamexiao;
class Inputrd;

class GameScene : public engine::Layer {
public:
    using EventType = ::EventType;

    // A scene whose only child is the level layer, or null when init fails.
    static engine::Ref<engine::Scene> scene(int level);
    // The level layer of the running scene (its child "gameScene"), or null.
    static GameScene* running();

    GameScene();
    ~GameScene() override;
    virtual bool init(int level);
    virtual bool TouchBegan(engine::Touch* touch, engine::Event* event);
    virtual void TouchEnded(engine::Touch* touch, engine::Event* event);

    bool createmianui();
    // Loads (restore = false) or restores (true, from the saved copy) the room
    // of the current level number. Always true; a room that cannot be loaded
    // shows why on screen and leaves the HUD's menu as the way out.
    bool initMyian(bool restore);
    bool creatduihua(int dialogue);
    void loop(float dt);
    void tcguang(bool force);

    // The interpreter: runs the rule element named like `node`.
    bool clickwup(engine::Node* node, EventType event, tinyxml2::XMLElement* root);
    tinyxml2::XMLElement* XMLElementfind(const std::string& name, tinyxml2::XMLElement* root);
    void findwup(tinyxml2::XMLElement* change, EventType event, tinyxml2::XMLElement* root);
    // Switches to a view (timeline frame) and lays the recorded state over it.
    void loadactiongotoFrameAndPause(int view);

    // Level end and the windows.
    void vjiesuan(int next, bool clearlist);
    void tanc(const std::string& name, bool show);
    void dismima();
    void removeonewuplist(engine::Sprite* item);

    // For the other layers and for tests.
    int getLevel() const { return level_; }
    mianSceneui* getHud() const { return hud_; }
    engine::Node* getSceneRoot() const { return sceneRoot_; }
    engine::ActionTimeline* getTimeline() const { return timeline_; }
    int getCurrentView() const;
    tinyxml2::XMLDocument* getLevelDocument() const { return levelDoc_.get(); }
    tinyxml2::XMLElement* getRuleList() const { return ruleList_; }
    tinyxml2::XMLElement* getObjectList() const { return objectList_; }
    const std::vector<engine::Ref<engine::Sprite>>& getInventory() const { return items_; }
    const ChangeLists& getChangeLists() const { return changes_; }
    engine::ui::ImageView* getHintBox() const { return hintBox_; }
    engine::Label* getHintLabel() const { return hintLabel_; }
    bool isMiniGameOpen() const { return miniGameOpen_; }
    bool isCodeLockOpen() const { return codeLockOpen_; }
    gamexiao* getMiniGame() const { return miniGame_; }
    Inputrd* getCodeLock() const { return codeLock_; }
    int getHintTimer() const { return hintTimer_; }
    bool isAdAllowed() const { return adAllowed_; }
    bool isGameOver() const { return gameOver_; }

private:
    // ... the implementation adds what it needs here.
    int level_ = 0;
    int hintTimer_ = 6;
    int adTimer_ = 0;
    int adGateTimer_ = 61;
    bool adAllowed_ = false;
    bool miniGameOpen_ = false;
    bool codeLockOpen_ = false;
    bool gameOver_ = false;
    mianSceneui* hud_ = nullptr;
    gamexiao* miniGame_ = nullptr;
    Inputrd* codeLock_ = nullptr;
    engine::Node* sceneRoot_ = nullptr;
    engine::Ref<engine::ActionTimeline> timeline_;
    std::unique_ptr<tinyxml2::XMLDocument> levelDoc_;
    std::unique_ptr<tinyxml2::XMLDocument> hintDoc_;
    tinyxml2::XMLElement* ruleList_ = nullptr;
    tinyxml2::XMLElement* objectList_ = nullptr;
    tinyxml2::XMLElement* objectTexts_ = nullptr;
    tinyxml2::XMLElement* messages_ = nullptr;
    engine::ui::ImageView* hintBox_ = nullptr;
    engine::Label* hintLabel_ = nullptr;
    std::vector<engine::Ref<engine::Sprite>> items_;
    ChangeLists changes_;
    engine::Ref<engine::EventListenerTouchOneByOne> listener_;
};
