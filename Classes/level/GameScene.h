// GameScene: the layer that plays one room. It loads the room's scene file and
// its two documents (the level script or saved copy, and the hint script),
// routes taps on the listed room objects to their rules (clickwup), applies
// a view's recorded state, and hands over to the next room or ends the game.
// The level document is the room's program and its saved state at once.
//
// The class is split by concern: GameScene.cpp (creation, loading, touches,
// timers), GameSceneRules.cpp (the interpreter), GameSceneView.cpp (view
// state), GameSceneEnd.cpp (level end, the two windows and the RoomHost calls).
//
// A room that cannot be loaded (scene file or level script missing or malformed)
// says so in the hint box and runs no rules; the HUD's menu stays the way out.
// Call-backs that outlive their room (a flying item, a move) check that their room
// is still the current one, or are stopped with their node.
// The layers it makes over the room (HUD, dialogues, code lock, mini-games) reach it
// only through RoomHost.
// Depends on: engine (scene, actions, input, assets, ui, audio, storage), core
// (LevelXml, RoomHost, AudioHandler, ControllerBridage, GameKeys), level (ElementMatch),
// hud (mianSceneui), dialogue (Gameduihua, Inputrd), minigames (gamexiao). Main thread.
#pragma once

#include <tinyxml2.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/EventType.h"
#include "core/RoomHost.h"
#include "engine/assets/ChildNameIndex.h"
#include "engine/assets/SceneLoader.h"
#include "engine/input/Touch.h"
#include "engine/scene/Sprite.h"
#include "engine/stage/Scene.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Label.h"
#include "level/ElementMatch.h"

class mianSceneui;
class gamexiao;
class Inputrd;

class GameScene : public engine::Layer, public RoomHost {
public:
    using EventType = ::EventType;

    // A scene whose only child is the level layer, or null when init fails.
    static engine::Ref<engine::Scene> scene(int level);
    // The level layer of the running scene (its child "gameScene"), or null.
    static GameScene* running();

    GameScene();
    ~GameScene() override;
    using engine::Layer::init;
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

    // What the HUD, the dialogues, the code lock and the mini-games ask of their room
    // (GameSceneEnd.cpp). Each holds the room for the length of the call.
    bool runRule(engine::Node* node, EventType event) override;
    void showWindow(const std::string& name, bool show) override;
    void closeCodeLock() override;
    void removeItem(engine::Sprite* item) override;
    void showInterstitial(bool force) override;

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
    // The hint box's child that shows why a room cannot be played.
    static constexpr const char* kProblemPicture = "wufajiazai";
    bool isMiniGameOpen() const { return miniGameOpen_; }
    bool isCodeLockOpen() const { return codeLockOpen_; }
    gamexiao* getMiniGame() const { return miniGame_; }
    Inputrd* getCodeLock() const { return codeLock_; }
    int getHintTimer() const { return hintTimer_; }
    bool isAdAllowed() const { return adAllowed_; }
    bool isGameOver() const { return gameOver_; }
    // True between vjiesuan and the hand-over call-back.
    bool isHandOverPending() const { return handOverPending_; }
    // The dialogue number the last fade-in opened (0 before the first).
    int getLastDialogue() const { return lastDialogue_; }
    // True when the room's scene file and level script both loaded.
    bool isRoomPlayable() const { return roomPlayable_; }
    // The scene root's direct child of that name (the first one), through the
    // room's name index; null when there is none.
    engine::Node* sceneChild(std::string_view name);
    // Rule-list objects present in the scene whose tap goes to `view` ("tiaozhen"),
    // in rule order.
    std::vector<std::string> objectsLeadingTo(int view);

private:
    // Interpreter steps (GameSceneRules.cpp). `node` is kept alive by clickwup.
    void executeStep(engine::Node* node, tinyxml2::XMLElement* e);
    void saveStep();
    // Applies (Select) or undoes (Deselect) the change lists of `item`'s rule the way
    // selecting or putting the item away does, and nothing else of the rule.
    void heldItemChanges(engine::Node* item, EventType event);
    void addItems(engine::Node* node, tinyxml2::XMLElement* e);
    void showHint(tinyxml2::XMLElement* e, const std::string& which);
    void moveObject(engine::Node* node, tinyxml2::XMLElement* e);
    // False when "zlweiziname" names no group: the rule then stops (with true).
    bool applyChangeLists(tinyxml2::XMLElement* e, tinyxml2::XMLElement* searchRoot,
                          EventType event);
    void openCodeLock();
    void runOther(const std::string& name);
    void pauseThis(engine::Node* node, tinyxml2::XMLElement* e);
    void rename(engine::Node* node, tinyxml2::XMLElement* e, const std::string& newName);
    void changeFrame(engine::Node* node, const std::string& frame);
    void addRotation(engine::Node* node, tinyxml2::XMLElement* e, const std::string& value);
    void countStep(tinyxml2::XMLElement* e, const std::string& value);
    void deleteObjectEntry(const std::string& name);
    void playTap();

    // Room loading helpers (GameScene.cpp).
    void loadDocuments(bool restore, int* dialogue);
    void buildHintBox(engine::Node* holder);
    // Gives the scene file's nodes the names the restored saved copy records.
    void restoreRenames();
    void attachListeners();
    // One warning per object list entry or rule name that matches nothing in the room.
    void warnUnmatchedNames(const std::string& scriptFile, const std::string& sceneFile);
    // The real path of the room's scene file, for log lines.
    std::string sceneFileForLog() const;
    void fadeIn(int dialogue);
    // The hint box shows why the room cannot be played, in the player's language.
    void showRoomProblem(const char* framePrefix, const char* fallback);
    // Once a run, when a save did not reach the disk: the hint box says progress could not
    // be saved, in the player's language (the hint script's <xitong baocunshibai>).
    void tellSaveProblem();
    engine::Node* windowHolder();

    // Hand-over call-back (GameSceneEnd.cpp).
    void handOver(bool clearlist, bool end, bool jump);

    int lastDialogue_ = 0;
    bool roomPlayable_ = false;
    bool handOverPending_ = false;
    int viewWithoutTimeline_ = 0;
    // The scene file's names restoreRenames changed: their rules lost their node legitimately.
    std::set<std::string> renamedAway_;
    // Bumped at every room load: late call-backs of an earlier room see it changed.
    unsigned roomSerial_ = 0;
    // Rule elements of the runs in progress (outer first): a rule that reaches
    // itself again through "yunxing" is stopped instead of recursing.
    std::vector<tinyxml2::XMLElement*> runStack_;
    // Every look-up of a scene root child goes through it.
    // The scene root's children by name: rules look their nodes up here.
    std::optional<engine::ChildNameIndex> index_;
    // The last code lock closed, kept until the next one closes or the room changes.
    engine::Ref<engine::Node> closedLock_;
    // The level's timers count whole seconds: `loop` ticks once a second.
    static constexpr float kTickSeconds = 1.0f;
    // Showing a hint sets the hint timer to 0; the box goes at this tick, 5 s later.
    static constexpr int kHintHideTick = 5;
    // Past this the hint timer wraps to the idle tick, so it never reaches the hide tick alone.
    static constexpr int kHintWrapTick = 158;
    static constexpr int kHintIdleTick = kHintHideTick + 1;
    // While ads are on, an interstitial once the ad timer passes this: every 159 s.
    static constexpr int kInterstitialPeriod = 158;
    // A dialogue's close shows one only once the gate timer passes this: at least 61 s apart.
    static constexpr int kInterstitialGap = 60;
    int level_ = 0;
    int hintTimer_ = kHintIdleTick;
    int adTimer_ = 0;
    int adGateTimer_ = kInterstitialGap + 1;  // a new level's first dialogue may show one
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
