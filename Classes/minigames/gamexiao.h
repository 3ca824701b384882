// gamexiao: the mini-game layer of a room. Loads "guanka/xiaogame%d.csb",
// shows the sub-game named like the window it was opened for, and routes
// taps on its nodes to the level script.
//
// The level runtime creates it on the first "tanc_" of a room (GameScene::tanc),
// adds it to the room's "tancly" and keeps it, hidden or shown, until the room
// is replaced. Which rules a touch follows is chosen by the level number alone.
// A scene file that cannot be loaded leaves an empty layer: it still opens and
// closes, so the back arrow gets the player out.
//
// gamexiao.cpp holds the framework (loading, sub-game selection, listeners,
// the per-level touch routing); gamexiao<Puzzle>.cpp each puzzle's part on the
// layer, and the node-free rules beside them (TicTacToe.h, DigitWheels.h,
// SlidingPicture.h, WaterGauge.h, PushPuzzle.h).
// Depends on: engine (scene, input, assets, audio), core (RoomHost, AudioHandler).
// Main thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/input/Touch.h"
#include "engine/stage/Scene.h"

// A tile of the sliding picture: where it was dealt and where it belongs.
struct place {
    std::string name;  // the tile's node name
    int col = 0;       // the grid cell it was dealt to
    int row = 0;
    engine::Vec2 home;  // its solved position, in its parent's space
};

class RoomHost;

class gamexiao : public engine::Layer {
public:
    // Null only when the base layer cannot be set up.
    static engine::Ref<gamexiao> create(int level, const std::string& name);
    // The room the taps are passed on to; borrowed (the layer lives inside it). Without
    // one (a layer made on its own) a tap is only logged.
    void setRoomHost(RoomHost* room) { room_ = room; }
    using engine::Layer::init;
    virtual bool init(int level, const std::string& name);
    // The listener clones call back into this layer: none outlives it.
    ~gamexiao() override;

    // Selects the sub-game shown (the child of the scene file's root of that name).
    void setnodetouchsp(const std::string& name);
    // The touchable nodes of the current sub-game ("yunxing" looks targets up here).
    const std::vector<engine::Node*>& getnodetouchsp() const;
    // Gives every touchable node a clone of a fresh listener.
    void gmListener();
    // Removes the listeners of every touchable node (not of their children). A finger
    // still down then holds nothing: its piece goes back and the water gauge stops,
    // its sound paused. A won tic-tac-toe game is reported here (it may run level
    // script) before its board is cleared.
    void stopgmListener();

    // The listener's call-backs; the event's current target is the touched node. While a
    // finger holds a piece (a sliding tile, the push board's "xiaoh") every other touch
    // is claimed and ignored to its end: a drag's start and z-order belong to one finger.
    virtual bool TouchBegan(engine::Touch* touch, engine::Event* event);
    virtual void TouchMoved(engine::Touch* touch, engine::Event* event);
    virtual void TouchEnded(engine::Touch* touch, engine::Event* event);
    // A cancelled hold puts its piece back where it was picked up.
    virtual void TouchCancelled(engine::Touch* touch, engine::Event* event);

    // The water gauge fills here while a finger is down (level 9).
    void update(float dt) override;

    // Turns the digit wheel `wheel` one step: up when the finger ended above
    // where it went down (`endY`, design space). Clicks for any node.
    void checkmima(engine::Node* wheel, float endY);
    // Whether `piece` was dropped inside `target`'s drop area (sliding tiles, push pieces).
    bool tarInsprite(engine::Node* piece, engine::Node* target) const;

    // For the level runtime, tools and tests.
    int getKind() const { return kind_; }
    int getWheelCode() const { return wheelCode_; }
    int getWaterSoundId() const { return waterSoundId_; }
    const std::string& getCurrentName() const { return currentName_; }
    // The loaded tree, or null when the scene file could not be read.
    engine::Node* getRoot() const { return root_.get(); }
    float getSwipeStartY() const { return swipeStartY_; }
    bool isArmed() const { return armed_; }
    bool isWon() const { return won_; }
    bool isLost() const { return lost_; }
    bool isMoved() const { return moved_; }
    const std::array<std::array<std::string, 3>, 3>& getBoard() const { return board_; }
    const std::vector<place>& getTiles() const { return tiles_; }

protected:
    gamexiao() = default;

    // The puzzles the framework routes to, one file each (gamexiaoTicTacToe.cpp, ...).
    void dealSlidingPuzzle();
    void slidingPuzzleBegan(engine::Touch* touch, engine::Node* node);
    void slidingPuzzleMoved(engine::Touch* touch, engine::Node* node);
    void slidingPuzzleEnded(engine::Touch* touch, engine::Node* node);
    void slidingPictureSolved(engine::Node* game);
    void slidingPictureTapped(engine::Node* node);
    void ticTacToeEnded(engine::Node* node);
    void computerMove(engine::Node* played);
    void resetTicTacToe();
    // The winning line glows at once, before the tap that reports it.
    void showTicTacToeWin();
    // Runs "qxcgeng" for a won game, once per game; `node` lends its name to the marker.
    void reportTicTacToeWin(engine::Node* node);
    // The window closes on the board: a won game is reported, then the board is cleared.
    void ticTacToeClosing();
    void digitWheelsEnded(engine::Touch* touch, engine::Node* node);
    void showWheels();
    void openBox();
    void waterGaugeBegan(engine::Node* node);
    void waterGaugeEnded(engine::Node* node);
    // The gauge stops filling and its sound pauses (it resumes at the next fill).
    void stopWater();
    void startTilePattern(engine::Node* game, engine::Node* tapped);
    // The tiles show the pattern: they glow, and the board goes by itself shortly.
    void showTilesRight(engine::Node* game);
    // Tiles and board go and the plate shows; once (a later call does nothing).
    void finishTilePattern();
    engine::Node* waterGame() const;  // "shuihezi", or null
    void pushPuzzleBegan(engine::Touch* touch, engine::Node* node);
    void pushPuzzleMoved(engine::Touch* touch, engine::Node* node);
    void pushPuzzleEnded(engine::Node* node);
    void pushStep(engine::Node* game, engine::Node* xiaoh);
    void pushPuzzleDropped(engine::Node* xiaoh);

    // The finger `touch` holds `piece` until it lifts.
    void hold(engine::Touch* touch, engine::Node* piece);
    // Whether this touch is one to ignore: another than the holding finger, or one that
    // began while a piece was held.
    bool ignores(const engine::Touch* touch) const;
    // Ends what this layer keeps of a touch that is over.
    void forgetTouch(int id);
    // The held piece goes back where it was picked up and the hold ends (a touch
    // cancelled, the window closed under the finger).
    void dropHeldPiece();

    // Level 3's "kaifan": the two-step flip.
    void flipEnded(engine::Node* node);
    // Runs the level script's rule for `node` as a tap; logs when there is no room.
    // Returns what the room's rule run returned (false without a room).
    bool passOn(engine::Node* node);
    // Passes `node` on under the marker name `marker`, then gives it its own name back.
    void passOnAs(engine::Node* node, const char* marker);
    // Closes this window through the room (tanc with the current name).
    void closeWindow();
    // Sets a sprite's frame; a node that is no sprite is logged and left alone.
    void setFrame(engine::Node* node, const std::string& frame);
    void playEffect(const char* file);
    // touchNodes_ and its borrowed view change together.
    void setTouchNodes(std::vector<engine::Ref<engine::Node>> nodes);
    // "guanka/xiaogame%d.csb" for this layer's level.
    std::string sceneFile() const;

    RoomHost* room_ = nullptr;
    int kind_ = 0;          // the level number; selects the rules
    int wheelCode_ = 2222;  // the four-digit number on the digit wheels
    int savedZOrder_ = 0;   // z-order of the dragged tile, restored on release
    int waterSoundId_ = engine::AudioEngine::INVALID_AUDIO_ID;  // the looping water sound
    // Level 9, indexed 1 to 10 (index 0 unused).
    std::array<int, 11> targetPattern_{};
    std::array<int, 11> currentPattern_{};
    float swipeStartY_ = 0;         // touch-began y, design space (levels 3 and 7)
    bool armed_ = false;            // "kaifan": the first step of the flip is done
    bool won_ = false;              // tic-tac-toe won / push puzzle solved
    bool lost_ = false;             // tic-tac-toe lost
    bool winReported_ = false;      // tic-tac-toe: "qxcgeng" ran for this win
    bool moved_ = false;            // a touch-moved event moved a piece
    engine::Vec2 dragStart_;        // the held piece's position at touch began (levels 4, 10)
    std::optional<int> heldTouch_;  // the finger holding a piece (levels 4, 10)
    engine::Ref<engine::Node> heldPiece_;  // the piece it holds
    std::vector<int> ignoredTouches_;      // began while a piece was held: ignored to their end
    std::array<engine::Vec2, 2> savedPositions_{};       // level 10: "xiaoh" and "hmam" at start
    std::array<std::array<std::string, 3>, 3> board_{};  // "" empty, "o" player, "x" computer
    std::vector<std::pair<engine::Ref<engine::Node>, float>> glowing_;  // winning cells, scale
    std::string currentName_;         // the sub-game on show; "" until one is chosen
    engine::Ref<engine::Node> root_;  // the scene file's tree; a child of this layer
    engine::Ref<engine::EventListenerTouchOneByOne> listener_;  // cloned per touchable node
    std::vector<engine::Ref<engine::Node>> touchNodes_;         // the nodes with a listener clone
    std::vector<engine::Node*> touchNodeView_;                  // the same, for getnodetouchsp
    std::vector<place> tiles_;                        // level 4: one record per tile, in tile order
    std::optional<int> wheelAnswer_;                  // levels 3 and 7, from the mini-game table
    std::optional<std::array<int, 10>> tilePattern_;  // level 9, from the same table
};
