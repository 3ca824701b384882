#include "dialogue/Gameduihua.h"

#include <new>

#include "core/AudioHandler.h"
#include "core/GameKeys.h"
#include "core/LevelXml.h"
#include "core/PressFeedback.h"
#include "core/RoomHost.h"
#include "engine/actions/Action.h"
#include "engine/assets/SceneLoader.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/base/Utf8.h"
#include "engine/input/Touch.h"
#include "engine/io/AtlasKey.h"
#include "engine/io/FileUtils.h"
#include "engine/io/XmlLimits.h"
#include "engine/render/TextureCache.h"
#include "engine/skeleton/Skeleton.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/Label.h"
#include "engine/ui/LineBreaks.h"

using namespace engine;
using tinyxml2::XMLElement;

namespace {

constexpr const char* kSceneFile = "csb/duihuaNode.csb";
constexpr const char* kFont = "fonts/fanzzyuan.ttf";
constexpr float kFontSize = 18;
constexpr const char* kTypingSound = "dazi_eff.mp3";
constexpr const char* kCloseKey = "duihua_close";
using pressfeedback::kPressTime, pressfeedback::kPressScale, pressfeedback::kReleaseTime;
// The dialogue element whose end runs the level script's element of the same name.
constexpr const char* kHandBack = "dh4yxlbs";

// The start screen loads the skeletons once per process; a room started
// directly (desktop --level, tests) gets them here.
void ensureSkeletonData() {
    // Both armatures must be there; if either is missing, both sets are loaded.
    SkeletonFactory* f = SkeletonFactory::getInstance();
    if (f->hasArmature("Armature") && f->hasArmature("armatureName")) return;
    f->loadSkeletonData("res/longg/hongnv_ske.dbbin");
    f->loadTextureAtlasData("res/longg/hongnv_tex.json");
    f->loadSkeletonData("res/longg/shangxia_1_ske.dbbin");
    f->loadTextureAtlasData("res/longg/shangxia_1_tex.json");
}

// Why a line cannot be shown, or null. "name" may be empty but must be there.
const char* lineProblem(const XMLElement* line) {
    if (!line->Attribute("name")) return "has no \"name\" attribute";
    const char* text = line->GetText();
    if (!text || !*text) return "has no text";
    return nullptr;
}

}  // namespace

// Null means that the allocation or Layer::init failed. A dialogue with a broken layout or script
// is still returned, and closes itself once it runs.
Ref<Gameduihua> Gameduihua::create(int level, int index) {
    Ref<Gameduihua> d(new (std::nothrow) Gameduihua());
    if (!d || !d->init(level, index)) return nullptr;
    return d;
}

// The typing sound loops, so it would outlast the layer if nobody stopped it. cleanup stops it on
// leaving the scene; this covers a layer destroyed without that.
Gameduihua::~Gameduihua() { AudioEngine::stop(typingSoundId_); }

void Gameduihua::cleanup() {
    Layer::cleanup();
    AudioEngine::stop(typingSoundId_);
}

bool Gameduihua::asksForInterstitial(int level, int index) {
    // Two story moments run straight on into what follows.
    return !((level == 1 && index == 5) || (level == 2 && index == 3));
}

std::string Gameduihua::scriptPath(const std::string& folder, int level) {
    return folder + "/speak_str" + std::to_string(level) + ".xml";
}

// The tallest the label may be on one page: a box 100 high allows 88. Without a box the limit is
// 0.
double Gameduihua::pageLimit() const {
    return textBox_ ? double(textBox_->getContentSize().height) * 0.88 : 0.0;
}

bool Gameduihua::init(int level, int index) {
    if (!Layer::init()) return false;
    // update can be scheduled before the label exists, because it returns while textLabel_ is
    // null.
    scheduleUpdate();
    typing_ = true;
    // Started once for the whole dialogue; startTyping and stopTyping only resume and pause this
    // id.
    typingSoundId_ = AudioHandler::getInstance()->playEffect(kTypingSound, true);
    lineDone_ = false;
    pageFull_ = false;
    fullText_.clear();
    levelNumber_ = level;
    dialogueIndex_ = index;
    textPos_ = 0;
    pageStart_ = 0;
    shownText_.clear();

    const auto& key = kDefaultAtlasKey;
    texture_settings::setAtlasKey(key[0], key[1], key[2], key[3]);
    texture_settings::setPvrImagesHavePremultipliedAlpha(true);
    Size visible = Director::getInstance()->getVisibleSize();
    double w = visible.width, h = visible.height;

    // The nodes. Without the box or the tap catcher the dialogue cannot be read
    // or left, so it closes; a missing portrait only goes unseen.
    const char* layoutProblem = nullptr;
    Node* duhceng = nullptr;
    Ref<Node> root = SceneLoader::createNode(kSceneFile);
    if (!root) {
        layoutProblem = "cannot be loaded";
    } else {
        rootNode_ = root.get();
        rootNode_->setPosition(0, 0);
        rootNode_->setAnchorPoint(Vec2(0, 0));
        addChild(rootNode_);
        duhceng = rootNode_->getChildByName("duhceng");
        notouch_ = rootNode_->getChildByName("notouch");
        if (!duhceng)
            layoutProblem = "has no node 'duhceng'";
        else if (!notouch_)
            layoutProblem = "has no node 'notouch'";
    }
    if (duhceng) {
        duhceng->setPositionX(float(w / 2));
        redPortrait_ = duhceng->getChildByName("red");
        redmomPortrait_ = duhceng->getChildByName("redmom");
        if (redPortrait_)
            redPortrait_->setVisible(false);
        else
            ENGINE_WARN("Gameduihua: %s has no portrait 'duhceng/red'", kSceneFile);
        if (redmomPortrait_)
            redmomPortrait_->setVisible(false);
        else
            ENGINE_WARN("Gameduihua: %s has no portrait 'duhceng/redmom'", kSceneFile);

        ensureSkeletonData();
        // The smaller ratio wins: a visible size of 1024 by 480 gives 854/1024, about 0.83,
        // against 1, so the armatures are scaled by 0.83.
        float m = float(854.0 / w < 480.0 / h ? 854.0 / w : 480.0 / h);
        Ref<ArmatureDisplay> portrait =
            SkeletonFactory::getInstance()->buildArmatureDisplay("Armature");
        if (portrait) {
            portrait->getAnimation()->play("nzhan", -1);
            portrait->setScale(m);
        }
        if (Ref<ArmatureDisplay> side =
                SkeletonFactory::getInstance()->buildArmatureDisplay("armatureName")) {
            side->getAnimation()->play("Animation1", -1);
            side->setPosition(738.51f, 28.58f);
            side->setScale(m);
            duhceng->addChild(side);
            sideDisplay_ = side.get();
        }
        // As a child of the red portrait, the armature is shown and hidden together with it.
        // Without that portrait it is not attached, and is released at the end of this block.
        if (portrait && redPortrait_) {
            const Size& s = redPortrait_->getContentSize();
            portrait->setPosition(s.width / 2, s.height / 2);
            redPortrait_->addChild(portrait);
            portraitDisplay_ = portrait.get();
        }
        textBox_ = duhceng->getChildByName("duihuank_3");
        // The first problem found is the one reported, so a missing 'notouch' is not overwritten
        // here.
        if (!textBox_ && !layoutProblem) layoutProblem = "has no text box 'duhceng/duihuank_3'";
    }

    // The script is read even when the layout failed: its dialogue name decides
    // the hand-back when the dialogue closes.
    bool scriptOk = loadLines();
    if (layoutProblem) {
        ENGINE_ERROR("Gameduihua: %s %s; dialogue %d of level %d closes", kSceneFile, layoutProblem,
                     index, level);
        // The reason is already logged, hence null. If loadLines failed as well, the close is
        // already scheduled and this call adds no second one.
        failAndClose(nullptr);
        // True even though the dialogue failed: the layer has to reach the scene for its scheduled
        // close to run.
        return true;
    }
    if (!scriptOk) return true;  // loadLines logged it and is closing
    if (const char* problem = lineProblem(currentLine_)) {
        failAndClose(problem);
        return true;
    }

    showSpeaker(currentLine_);
    prefix_ = readText(currentLine_->Attribute("name"));
    shownText_ = prefix_;
    fullText_ = readText(currentLine_->GetText());
    // Indexed by byte position in fullText_, so it has to be rebuilt whenever that text changes,
    // as startLine does.
    lineStarts_ = lineBreakOpportunities(fullText_);

    Ref<Label> label = Label::createWithTTF(shownText_, kFont, kFontSize, Size(),
                                            TextHAlignment::LEFT, TextVAlignment::TOP);
    textLabel_ = label.get();
    textLabel_->setTextColor(Color4B{0, 0, 0, 255});
    // Anchored at its top left, the label grows downward from a fixed point as lines are added.
    textLabel_->setAnchorPoint(Vec2(0, 1));
    textBox_->addChild(textLabel_);
    // Lets text without spaces, such as Chinese or Japanese, wrap at the box's edge.
    textLabel_->setLineBreakWithoutSpace(true);
    double bw = textBox_->getContentSize().width, bh = textBox_->getContentSize().height;
    textLabel_->setMaxLineWidth(float(bw * 0.99));
    double lh = textLabel_->getContentSize().height;  // the prefix alone; never 0
    // The height is taken while only the prefix is shown, so later text does not shift the label.
    // In a box of 400 by 100 with a prefix 21 high, x is 4 and y is 100 - 210/21 = 90.
    textLabel_->setPosition(float(bw * 0.01), float(bh - (bh * 2.1) / lh));

    auto listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* t, Event* e) { return TouchBegan(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { TouchEnded(t, e); };
    // Bound to notouch_, which makes that node the current target in both touch handlers and the
    // one that scales under the finger.
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener,
                                                                                          notouch_);
    return true;
}

// On success currentLine_ is the first line of the chosen dialogue. On failure the problem is
// logged, the close is scheduled and false comes back, so the caller just has to stop.
bool Gameduihua::loadLines() {
    std::string stored = UserDefault::getInstance()->getStringForKey(gamekeys::yuyan);
    ENGINE_LOG("yuyan_names=%s", engine::printable(stored).c_str());
    scriptFile_ = scriptPath(levelxml::languageFolderFor(stored), levelNumber_);
    ENGINE_LOG("path_names=%s", scriptFile_.c_str());

    auto fail = [this](const std::string& why) {
        ENGINE_ERROR("Gameduihua: %s %s; dialogue %d of level %d closes",
                     FileUtils::getInstance()->pathForLog(scriptFile_).c_str(), why.c_str(),
                     dialogueIndex_, levelNumber_);
        failAndClose(nullptr);
        return false;
    };
    auto text = FileUtils::getInstance()->getContents(scriptFile_);
    if (!text) return fail("cannot be read");
    std::string refused;
    // Checked on the raw text, so a script over the limits does not reach the parser.
    if (!engine::withinXmlLimits(*text, engine::XmlKind::DialogueScript, &refused))
        return fail("is refused (" + refused + ")");
    script_ = levelxml::newDocument();
    if (script_->Parse(text->data(), text->size()) != tinyxml2::XML_SUCCESS)
        return fail("is not well-formed (" + engine::printable(script_->ErrorStr()) + ")");
    XMLElement* root = script_->RootElement();
    if (!root) return fail("has no root element");
    XMLElement* dialogue = root->FirstChildElement();
    // Dialogues are numbered from 1. Asking for 3 in a script of 2 moves count from 1 to 2, then
    // runs off the end with count still 2, which the message reports.
    int count = dialogue ? 1 : 0;
    while (dialogue && count < dialogueIndex_) {
        dialogue = dialogue->NextSiblingElement();
        if (dialogue) ++count;
    }
    // An index below 1 needs its own test: the loop would not run, and the first dialogue would be
    // taken.
    if (dialogueIndex_ < 1 || !dialogue)
        return fail("has no dialogue " + std::to_string(dialogueIndex_) + " (it holds " +
                    std::to_string(count) + ")");
    // Stored before the check for lines, so endDialogue can still do the hand-back for a dialogue
    // that has none.
    dialogueName_ = dialogue->Name();
    // Points into script_, so the document has to stay loaded as long as lines are being read.
    currentLine_ = dialogue->FirstChildElement();
    lineNumber_ = 1;
    if (!currentLine_) return fail("has no line in dialogue <" + dialogueName_ + ">");
    return true;
}

void Gameduihua::failAndClose(const char* problem) {
    if (problem)
        ENGINE_ERROR("Gameduihua: %s, level %d, dialogue %d: line %d <%s> %s; the dialogue closes",
                     scriptFile_.c_str(), levelNumber_, dialogueIndex_, lineNumber_,
                     engine::printable(currentLine_ ? currentLine_->Name() : "").c_str(), problem);
    if (closing_) return;
    closing_ = true;
    stopTyping();
    // Not yet in the scene while init runs: close on the first frame instead.
    scheduleOnce([this](float) { endDialogue(); }, 0, kCloseKey);
}

// Only reveals: a portrait stays up through later lines until a line of its own speaker carrying
// "delthis" is finished. Other element names change nothing.
void Gameduihua::showSpeaker(const XMLElement* line) {
    std::string speaker = line->Name();
    if (speaker == "red" && redPortrait_)
        redPortrait_->setVisible(true);
    else if (speaker == "redmom" && redmomPortrait_)
        redmomPortrait_->setVisible(true);
}

// The flag, the sound and the frame updates are switched together here and in stopTyping, so they
// stay in step.
void Gameduihua::startTyping() {
    typing_ = true;
    AudioEngine::resume(typingSoundId_);
    scheduleUpdate();
}

void Gameduihua::stopTyping() {
    typing_ = false;
    AudioEngine::pause(typingSoundId_);
    unscheduleUpdate();
}

void Gameduihua::setShown() {
    if (textLabel_) textLabel_->setString(shownText_);
}

bool Gameduihua::overflows() const {
    return double(textLabel_->getContentSize().height) > pageLimit();
}

// Turns null into "" and replaces bytes that are not UTF-8, which nextChar and prevChar rely on.
// The warning is written once per dialogue, however many lines are affected.
std::string Gameduihua::readText(const char* text) {
    size_t bad = 0;
    std::string clean = utf8::sanitize(text ? text : "", &bad);
    if (bad > 0 && !badTextLogged_) {
        badTextLogged_ = true;
        ENGINE_WARN(
            "Gameduihua: %s, level %d, dialogue %d <%s>: line %d holds %zu byte(s) that "
            "are not UTF-8; they show as U+FFFD",
            scriptFile_.c_str(), levelNumber_, dialogueIndex_,
            engine::printable(dialogueName_).c_str(), lineNumber_, bad);
    }
    return clean;
}

// fullText_ is well-formed, so every character is whole and at least one byte.
size_t Gameduihua::nextChar(size_t pos) const {
    size_t len = utf8::charLength(fullText_, pos);
    return pos + (len ? len : 1);
}

// Steps back over continuation bytes (10xxxxxx) to the start of a character. In "aé", three bytes
// long, 3 goes to 2, a continuation byte, then to 1. The position must be above 0, or the unsigned
// value would wrap.
size_t Gameduihua::prevChar(size_t pos) const {
    do --pos;
    while (pos > 0 && (static_cast<unsigned char>(fullText_[pos]) & 0xC0) == 0x80);
    return pos;
}

// A page keeps its first character even when it does not fit, so every page
// moves the line on; trimming never reaches into the prefix.
size_t Gameduihua::firstCharEnd() const { return nextChar(pageStart_); }

// Rebuilds the text from the prefix and the page's slice, so it serves for growing and for
// trimming, and each page repeats the prefix. The position must not lie before pageStart_.
void Gameduihua::showUpTo(size_t pos) {
    textPos_ = pos;
    shownText_ = prefix_ + fullText_.substr(pageStart_, pos - pageStart_);
    setShown();
}

void Gameduihua::noteNoRoom() {
    if (noRoomLogged_) return;
    noRoomLogged_ = true;
    ENGINE_WARN(
        "Gameduihua: %s, level %d, dialogue %d: line %d's prefix leaves no room in the "
        "box; its pages show one character each",
        scriptFile_.c_str(), levelNumber_, dialogueIndex_, lineNumber_);
}

// The page holds more than fits: take whole characters off the end until it
// fits (each step shortens it, so this ends), then back to where a line may
// begin, so the word that did not fit starts the next page whole.
void Gameduihua::closePage() {
    stopTyping();
    const size_t len = fullText_.size(), minEnd = firstCharEnd();
    size_t pos = textPos_ < minEnd ? minEnd : textPos_;
    showUpTo(pos);
    while (pos > minEnd && overflows()) showUpTo(pos = prevChar(pos));
    if (overflows()) {
        noteNoRoom();
    } else if (pos < len) {
        size_t start = pos;
        while (start > pageStart_ && !lineStarts_[start]) --start;
        if (start > pageStart_ && start != pos) showUpTo(pos = start);
    }
    if (pos >= len)
        lineDone_ = true;
    else
        pageFull_ = true;
}

void Gameduihua::update(float) {
    if (!typing_ || !textLabel_) return;
    const size_t len = fullText_.size();
    // The character completed last frame may have made the page too tall.
    if (textPos_ >= firstCharEnd() && overflows()) {
        closePage();
        return;
    }
    // One whole character a step, whatever its byte count, so every language types at the
    // same pace and the label never holds part of a character.
    if (textPos_ < len) showUpTo(nextChar(textPos_));
    // The last character is only the end of the line if it fits; otherwise the next
    // frame trims it onto a page of its own.
    if (textPos_ >= len && !overflows()) {
        stopTyping();
        lineDone_ = true;
    }
}

void Gameduihua::startPage() {
    // closePage left textPos_ at the first byte that did not fit, so the new page begins there and
    // no text is lost or repeated.
    pageStart_ = textPos_;
    shownText_ = prefix_;
    setShown();
}

// Types the rest of the page at once, a whole character at a time: the
// position only grows to the end of the line, then closePage only shrinks it.
void Gameduihua::completePage() {
    stopTyping();
    const size_t len = fullText_.size();
    size_t pos = textPos_;
    auto full = [&] { return pos >= firstCharEnd() && overflows(); };
    while (pos < len && !full()) showUpTo(pos = nextChar(pos));
    if (full())
        closePage();
    else
        lineDone_ = true;
}

// False leaves the closing to TouchEnded, which can call endDialogue directly because the layer is
// already in the scene.
bool Gameduihua::startLine(XMLElement* line) {
    ++lineNumber_;
    noRoomLogged_ = false;
    if (const char* problem = lineProblem(line)) {
        ENGINE_ERROR("Gameduihua: %s, level %d, dialogue %d: line %d <%s> %s; the dialogue closes",
                     scriptFile_.c_str(), levelNumber_, dialogueIndex_, lineNumber_,
                     engine::printable(line->Name()).c_str(), problem);
        return false;
    }
    pageStart_ = 0;
    prefix_ = readText(line->Attribute("name"));
    shownText_ = prefix_;
    setShown();
    showSpeaker(line);
    textPos_ = 0;
    fullText_ = readText(line->GetText());
    lineStarts_ = lineBreakOpportunities(fullText_);
    startTyping();
    return true;
}

bool Gameduihua::TouchBegan(Touch* touch, Event* event) {
    Node* target = event->getCurrentTarget();
    // A touch that is refused here brings no TouchEnded, so the release code can count on a press
    // having begun on the node.
    if (!target || !isTouchInside(target, touch)) return false;
    target->runAction(ScaleTo::create(kPressTime, kPressScale));
    return true;
}

void Gameduihua::TouchEnded(Touch* touch, Event* event) {
    Node* target = event->getCurrentTarget();
    if (!target) return;
    // Ends a grow that is still running, which would otherwise compete with the shrink over the
    // same scale.
    target->stopAllActions();
    target->runAction(ScaleTo::create(kReleaseTime, 1.0f));
    // Checked after the shrink has started, so a finger lifted outside the node restores its size
    // but does not advance the dialogue.
    if (!isTouchInside(target, touch) || !target->isVisible() || closing_ || !currentLine_) return;

    if (lineDone_) {
        lineDone_ = false;
        // Read from the line just finished, before currentLine_ moves on. If the same speaker has
        // the next line, showSpeaker brings the portrait back.
        if (levelxml::readBool(currentLine_, "delthis")) {
            std::string speaker = currentLine_->Name();
            if (speaker == "red" && redPortrait_)
                redPortrait_->setVisible(false);
            else if (speaker == "redmom" && redmomPortrait_)
                redmomPortrait_->setVisible(false);
        }
        currentLine_ = currentLine_->NextSiblingElement();
        if (!currentLine_ || !startLine(currentLine_)) endDialogue();
        return;
    }
    if (pageFull_) {
        pageFull_ = false;
        startPage();
        startTyping();
    } else {
        // Text is still being typed, so this tap only fills the page; moving on takes another one.
        completePage();
    }
}

void Gameduihua::endDialogue() {
    Ref<Gameduihua> keep(this);  // the level script may do anything meanwhile
    closing_ = true;
    stopTyping();
    unschedule(kCloseKey);
    RoomHost* room = room_;
    if (!room) {
        ENGINE_WARN("Gameduihua: dialogue %d of level %d closes outside a level scene",
                    dialogueIndex_, levelNumber_);
    } else {
        if (dialogueName_ == kHandBack) {
            // The level script knows the hand-back by name: the redmom portrait
            // carries it for the length of the call.
            Ref<Node> carrier(redmomPortrait_);
            if (!carrier) carrier = Node::create();
            carrier->setName(kHandBack);
            room->runRule(carrier, EventType::Tap);
            carrier->setName("redmom");
        }
        if (asksForInterstitial(levelNumber_, dialogueIndex_)) {
            room->showInterstitial(false);
            ENGINE_LOG("strguankNumguanggg");
        }
    }
    removeFromParentAndCleanup(true);
}
