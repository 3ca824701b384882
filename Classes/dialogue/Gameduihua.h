// Gameduihua: the typed-out dialogue over a room. Reads dialogue `index` of
// the level's per-language script, types it one character (code point) per frame,
// pages it to fit the box, and hands back to the level script (through its RoomHost)
// when it closes.
//
// Script "<lang>/speak_str<level>.xml": dialogue i is the i-th child element of
// the root; its children are the lines, named by speaker ("red", "redmom" show
// their portraits), with the page prefix in "name", "delthis" hiding the
// speaker's portrait when the player moves past the line, and the text inside.
//
// Text is read once per line into well-formed UTF-8 (a byte that is not
// becomes U+FFFD, logged once per dialogue), so typing, trimming and paging
// share one idea of a character. A page ends where a line may break, so a word
// that fits on a line is never split by a page turn; a longer one is cut where
// the page runs out.
//
// The layer owns the parsed script for its whole life and removes itself (with
// clean-up) when the dialogue ends; the typing sound is stopped with it. A
// script it cannot use (missing, malformed, no such dialogue, a line without
// text or "name") is logged by file, level and index, and the dialogue closes
// as if it had ended, so the room goes on.
// Depends on: engine scene, ui (Label), skeleton, audio, assets (SceneLoader,
// FileUtils), core (RoomHost, LevelXml, AudioHandler), tinyxml2.
#pragma once

#include <tinyxml2.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/input/Touch.h"
#include "engine/stage/Scene.h"

namespace engine {
class Label;
class ArmatureDisplay;
}  // namespace engine

class RoomHost;

class Gameduihua : public engine::Layer {
public:
    static engine::Ref<Gameduihua> create(int level, int index);
    // The room told when the dialogue closes (the hand-back, the interstitial); borrowed
    // (the dialogue lives inside it). Without one the close is only logged.
    void setRoomHost(RoomHost* room) { room_ = room; }
    ~Gameduihua() override;
    // The typing step, once per frame while a page is being typed.
    void update(float dt) override;
    using engine::Layer::init;
    virtual bool init(int level, int index);
    // The listener on "notouch": a tap finishes the page, turns it, moves to the
    // next line or ends the dialogue. The layer may remove itself inside.
    virtual bool TouchBegan(engine::Touch* touch, engine::Event* event);
    virtual void TouchEnded(engine::Touch* touch, engine::Event* event);
    void cleanup() override;

    // Whether closing dialogue `index` of `level` gives the level a chance to
    // show a due interstitial (all but two story moments do).
    static bool asksForInterstitial(int level, int index);
    // "<folder>/speak_str<level>.xml"
    static std::string scriptPath(const std::string& folder, int level);

    // For tests and tools.
    int getLevelNumber() const { return levelNumber_; }
    int getDialogueIndex() const { return dialogueIndex_; }
    const std::string& getDialogueName() const { return dialogueName_; }
    const std::string& getShownText() const { return shownText_; }
    const std::string& getFullText() const { return fullText_; }
    int getTextPos() const { return int(textPos_); }
    bool isLineDone() const { return lineDone_; }
    bool isPageFull() const { return pageFull_; }
    bool isTyping() const { return typing_; }
    bool isClosing() const { return closing_; }
    int getTypingSoundId() const { return typingSoundId_; }
    tinyxml2::XMLElement* getCurrentLine() const { return currentLine_; }
    engine::Node* getRootNode() const { return rootNode_; }
    engine::Node* getTextBox() const { return textBox_; }
    engine::Label* getTextLabel() const { return textLabel_; }
    engine::Node* getRedPortrait() const { return redPortrait_; }
    engine::Node* getRedmomPortrait() const { return redmomPortrait_; }
    engine::ArmatureDisplay* getPortraitDisplay() const { return portraitDisplay_; }
    engine::ArmatureDisplay* getSideDisplay() const { return sideDisplay_; }
    // Label height above which a page is full: box height x 0.88.
    double pageLimit() const;

protected:
    Gameduihua() = default;

private:
    bool loadLines();
    bool startLine(tinyxml2::XMLElement* line);
    void showSpeaker(const tinyxml2::XMLElement* line);
    void startPage();
    void completePage();
    void endDialogue();
    void failAndClose(const char* problem);
    void startTyping();
    void stopTyping();
    void setShown();
    bool overflows() const;
    std::string readText(const char* text);
    size_t nextChar(size_t pos) const;
    size_t prevChar(size_t pos) const;
    size_t firstCharEnd() const;
    void showUpTo(size_t pos);
    void closePage();
    void noteNoRoom();

    int levelNumber_ = 0;
    int dialogueIndex_ = 0;
    int lineNumber_ = 0;  // 1-based, for log lines
    std::string scriptFile_;
    RoomHost* room_ = nullptr;
    engine::Node* rootNode_ = nullptr;
    engine::Node* textBox_ = nullptr;
    engine::Label* textLabel_ = nullptr;
    engine::Node* redPortrait_ = nullptr;
    engine::Node* redmomPortrait_ = nullptr;
    engine::Node* notouch_ = nullptr;
    engine::ArmatureDisplay* portraitDisplay_ = nullptr;
    engine::ArmatureDisplay* sideDisplay_ = nullptr;
    int typingSoundId_ = -1;
    std::string shownText_;
    std::string prefix_;  // the line's "name", read as text
    std::string fullText_;
    std::vector<bool> lineStarts_;  // where in fullText_ a line may begin
    size_t textPos_ = 0;
    size_t pageStart_ = 0;  // byte of fullText_ the current page began with
    std::string dialogueName_;
    tinyxml2::XMLElement* currentLine_ = nullptr;
    std::unique_ptr<tinyxml2::XMLDocument> script_;
    bool lineDone_ = false;
    bool pageFull_ = false;
    bool typing_ = false;
    bool closing_ = false;
    bool noRoomLogged_ = false;
    bool badTextLogged_ = false;
};
