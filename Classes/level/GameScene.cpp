// GameScene: creation, room loading, touches on room objects and the 1.0 s timer.
#include "level/GameScene.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "core/AudioHandler.h"
#include "core/ControllerBridage.h"
#include "core/GameKeys.h"
#include "core/LevelXml.h"
#include "core/PressFeedback.h"
#include "dialogue/Gameduihua.h"
#include "dialogue/Inputrd.h"
#include "engine/actions/Action.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/io/AtlasKey.h"
#include "engine/io/FileUtils.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "hud/mianSceneui.h"
#include "level/RoomNames.h"
#include "minigames/MiniRandom.h"
#include "minigames/gamexiao.h"

using namespace engine;
using tinyxml2::XMLElement;

namespace {

constexpr const char* kTag = "tenrooms";
using pressfeedback::kPressScale;
using pressfeedback::kPressTime;
using pressfeedback::kReleaseTime;

// What the hint box says when a room cannot be played as it is: a text
// picture of the player's language from its "%s/yuyan" atlas; the English
// words only when that picture is missing.
struct RoomProblem {
    // Only the start of a frame name: showRoomProblem appends the language folder's name and
    // ".png", so with a folder "en" the first problem below would look for "fangjianwufaen.png".
    const char* framePrefix;
    const char* fallback;
};
constexpr RoomProblem kRoomNotLoaded{"fangjianwufa", "This room could not be loaded."};
constexpr RoomProblem kHintsNotLoaded{"tishiwufa", "The hints of this room could not be loaded."};
// The hint box's words when a save did not reach the disk, where the hint script lacks them.
constexpr const char* kSaveProblem = "Progress could not be saved.";

EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }

// What `parse` makes of the text of the file `name` (an empty T when it is missing). Rooms
// are entered and restarted often and the files change only when an author edits them,
// so a file is parsed again only when its size or time stamp has moved.
template <typename T>
const T& parsedOnChange(const std::string& name, T (*parse)(const std::string&)) {
    struct Seen {
        off_t size = -1;
        timespec mtime{};
        T value;
    };
    static std::map<std::string, Seen> seen;
    static const T none{};
    auto* files = FileUtils::getInstance();
    std::string full = files->fullPathForFilename(name);
    struct stat st {};
    if (full.empty() || ::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return none;
    Seen& s = seen[full];
    if (s.size != st.st_size || s.mtime.tv_sec != st.st_mtim.tv_sec ||
        s.mtime.tv_nsec != st.st_mtim.tv_nsec) {
        std::optional<std::string> xml = files->getContents(name);
        s.value = xml ? parse(*xml) : T{};
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s.value;
}

// The node names of a room's mini-game scene file.
const std::set<std::string>& miniGameNodeNamesOf(const std::string& name) {
    return parsedOnChange<std::set<std::string>>(name, roomnames::miniGameNodeNames);
}

// The items `level` can receive from the other rooms, read from their level scripts and
// preset copies. Another room's file that does not load is its own room's to report.
std::set<std::string> itemsHandedTo(int level) {
    std::map<int, roomnames::HandOver> rooms;
    roomnames::HandOver (*parse)(const std::string&) = roomnames::handOverOf;
    for (int l = 1; l <= gamekeys::kLevelCount; ++l) {
        roomnames::HandOver h = parsedOnChange(levelxml::levelScriptPath(l), parse);
        roomnames::merge(h, parsedOnChange(levelxml::presetCopyPath(l), parse));
        rooms.emplace(l, std::move(h));
    }
    return roomnames::itemsHandedTo(level, rooms);
}

}  // namespace

// Null comes only from a failed Scene, Layer or HUD. A room whose files do not load still yields a
// scene, because initMyian returns true and shows the problem on screen.
Ref<Scene> GameScene::scene(int level) {
    Ref<Scene> scene = Scene::create();
    if (!scene) return nullptr;
    Ref<GameScene> layer(new GameScene());
    if (!layer->init(level)) return nullptr;
    scene->addChild(layer);
    return scene;
}

// Relies on the name initMyian gives the layer. The cast also turns a child of that name but of
// another type into null.
GameScene* GameScene::running() {
    Scene* s = Director::getInstance()->getRunningScene();
    return s ? dynamic_cast<GameScene*>(s->getChildByName("gameScene")) : nullptr;
}

GameScene::GameScene() {
    AudioHandler* audio = AudioHandler::getInstance();
    // The stop is unconditional: with the setting off the previous music still ends and the room
    // stays silent.
    AudioEngine::stop(audio->getBgmusicId());
    if (UserDefault::getInstance()->getBoolForKey(gamekeys::ismicpalying))
        audio->playBgmusic("game_scene_bg.mp3", 1.0f, true);
    // The mini-games draw from lrand48.
    minirandom::seed();
}

GameScene::~GameScene() {
    // Call-backs of actions below us capture this layer: stop them with it.
    cleanup();
}

// The order matters: both later steps read level_, the texture settings must be in place before
// the HUD and the room load their images, and the HUD must exist before loadDocuments hands it the
// item of level 10.
bool GameScene::init(int level) {
    if (!Layer::init()) return false;
    level_ = level;
    const auto& key = kDefaultAtlasKey;
    texture_settings::setAtlasKey(key[0], key[1], key[2], key[3]);
    texture_settings::setPvrImagesHavePremultipliedAlpha(true);
    // Scheduled once per layer. Loading another room only resets the counters that loop advances.
    schedule([this](float dt) { loop(dt); }, kTickSeconds, "loop");
    if (!createmianui()) return false;
    return initMyian(false);
}

bool GameScene::createmianui() {
    Ref<mianSceneui> hud = mianSceneui::create();
    if (!hud) {
        logLine(LogLevel::Error, kTag, "level %d: the HUD could not be built", level_);
        return false;
    }
    hud->setPosition(0, 0);
    hud->setAnchorPoint(Vec2(0, 0));
    hud->setguankNum(level_);
    hud->setRoomHost(this);
    addChild(hud, 1);
    hud_ = hud.get();
    return true;
}

bool GameScene::initMyian(bool restore) {
    miniGameOpen_ = false;
    codeLockOpen_ = false;
    miniGame_ = nullptr;
    codeLock_ = nullptr;
    closedLock_ = nullptr;
    hintTimer_ = kHintIdleTick;
    adTimer_ = 0;
    adGateTimer_ = kInterstitialGap + 1;
    handOverPending_ = false;
    roomPlayable_ = false;
    viewWithoutTimeline_ = 0;
    ++roomSerial_;
    setName("gameScene");

    char sceneFile[64];
    std::snprintf(sceneFile, sizeof sceneFile, "guanka/MainScene%d.csb", level_);

    // The hand-over removes the old room first; one left over must not stay under the new one.
    index_.reset();
    if (hintBox_ && hintBox_->getParent() == this) removeChild(hintBox_, true);
    if (sceneRoot_ && sceneRoot_->getParent() == this) removeChild(sceneRoot_, true);
    sceneRoot_ = nullptr;
    hintBox_ = nullptr;
    hintLabel_ = nullptr;

    SceneLoader::Loaded loaded = SceneLoader::load(sceneFile);
    Ref<Node> root = loaded.node;
    if (!root) {
        logLine(LogLevel::Error, kTag, "level %d: the scene file %s could not be loaded", level_,
                FileUtils::getInstance()->pathForLog(sceneFile).c_str());
    }
    sceneRoot_ = root.get();
    if (sceneRoot_) index_.emplace(*sceneRoot_);

    // The documents replace the old ones; snapshots into the old one must go first.
    changes_.clearSnapshots();
    renamedAway_.clear();
    int dialogue = 1;
    loadDocuments(restore, &dialogue);

    timeline_ = nullptr;
    if (sceneRoot_) {
        sceneRoot_->setPosition(0, 0);
        sceneRoot_->setAnchorPoint(Vec2(0, 0));
        addChild(sceneRoot_, 0);
        timeline_ = loaded.timeline;
        if (timeline_) sceneRoot_->runAction(timeline_);
        // Dialogue 5 opens exactly when the saved copy was loaded. Its renames come after the
        // tracks bound to the scene file's names, as they came in the room that was saved.
        if (dialogue == 5) {
            if (timeline_) timeline_->gotoFrameAndPause(0);
            restoreRenames();
        }
        loadactiongotoFrameAndPause(0);
    }

    listener_ = EventListenerTouchOneByOne::create();
    listener_->setSwallowTouches(true);
    listener_->onTouchBegan = [this](Touch* t, Event* e) { return TouchBegan(t, e); };
    listener_->onTouchEnded = [this](Touch* t, Event* e) { TouchEnded(t, e); };
    if (Node* arrow = sceneChild("xiangyou_7")) {
        dispatcher()->addEventListenerWithSceneGraphPriority(listener_->clone(), arrow);
        // The arrow closes the windows in "tancly"; under their full-screen backdrop it
        // could never be tapped and the player would be shut in. Keep it in front.
        Node* holder = sceneChild("tancly");
        if (holder && arrow->getLocalZOrder() <= holder->getLocalZOrder()) {
            logLine(LogLevel::Warn, "tenrooms",
                    "%s: \"xiangyou_7\" is drawn below \"tancly\"; raised above it",
                    FileUtils::getInstance()->pathForLog(sceneFile).c_str());
            arrow->setLocalZOrder(holder->getLocalZOrder() + 1);
        }
    }

    buildHintBox(sceneRoot_ ? sceneChild("tancly") : nullptr);
    roomPlayable_ = sceneRoot_ && levelDoc_;
    if (!roomPlayable_) {
        showRoomProblem(kRoomNotLoaded.framePrefix, kRoomNotLoaded.fallback);
        if (Node* tex = sceneChild("tex_gug")) tex->setVisible(false);
        return true;
    }
    if (!hintDoc_) {
        // The room plays without its texts; say so once, the box hides itself.
        showRoomProblem(kHintsNotLoaded.framePrefix, kHintsNotLoaded.fallback);
        hintTimer_ = 0;
    }

    // Dialogue 5 opens exactly when the saved copy was loaded.
    warnUnmatchedNames(
        dialogue == 5 ? levelxml::savedCopyPath(level_) : levelxml::levelScriptPath(level_),
        sceneFile);
    attachListeners();
    fadeIn(dialogue);
    tellSaveProblem();
    return true;
}

void GameScene::tellSaveProblem() {
    // Not over a closing message, nor in a room on its way out: its box goes with it.
    if (gameOver_ || handOverPending_ || !hintBox_ || !hintLabel_) return;
    if (!UserDefault::getInstance()->lastSaveOk()) levelxml::noteSaveProblem();
    if (!levelxml::takeSaveProblemNotice()) return;
    const XMLElement* texts = hintDoc_ && hintDoc_->RootElement()
                                  ? hintDoc_->RootElement()->FirstChildElement("xitong")
                                  : nullptr;
    const char* text = texts ? texts->Attribute("baocunshibai") : nullptr;
    if (!text) {
        logLine(LogLevel::Warn, kTag,
                "level %d: %s has no <xitong baocunshibai>; the message is English", level_,
                levelxml::hintScriptPath(levelxml::languageFolder()).c_str());
        text = kSaveProblem;
    }
    logLine(LogLevel::Warn, kTag, "level %d: told the player that progress could not be saved",
            level_);
    if (Node* problem = hintBox_->getChildByName(kProblemPicture)) problem->removeFromParent();
    hintLabel_->setString(text);
    hintBox_->setVisible(true);
    hintTimer_ = 0;
}

void GameScene::loadDocuments(bool restore, int* dialogue) {
    using levelxml::DocKind;
    // The hint script comes first, as the game always read it; neither depends on the other.
    std::string folder = levelxml::languageFolder();
    std::string hintPath = levelxml::hintScriptPath(folder);

    std::unique_ptr<tinyxml2::XMLDocument> level;
    // A copy that is there but cannot be read holds this room's progress, and the presets
    // of rooms 6 and 9 were laid when it was made: they must not be laid again.
    bool copyUnreadable = false;
    if (restore) {
        levelxml::SavedCopyState state = levelxml::SavedCopyState::Missing;
        level = levelxml::loadSavedCopy(level_, &state);
        if (level) {
            *dialogue = 5;
        } else {
            copyUnreadable = state == levelxml::SavedCopyState::Unreadable;
            // A room never saved is entered fresh without a word; a damaged copy says so.
            if (state == levelxml::SavedCopyState::SetAside)
                logLine(LogLevel::Warn, kTag,
                        "level %d: no usable saved copy %s; entering it fresh", level_,
                        levelxml::savedCopyPath(level_).c_str());
            restore = false;
        }
    }

    if (level_ == 10 && !restore && !copyUnreadable) {
        levelxml::copyPresetCopy(6);
        levelxml::copyPresetCopy(9);
    }
    if (level_ == 10 && !restore) {
        if (Ref<Sprite> item = Sprite::create("tjmuc_9g.png")) {
            item->setName("tjmuc_9g");
            if (hud_) hud_->setyouwup(item);
            items_.push_back(item);
        }
    }

    hintDoc_ = levelxml::loadDocument(hintPath, DocKind::HintScript);
    messages_ = hintDoc_ ? levelxml::messageSection(*hintDoc_) : nullptr;
    objectTexts_ = hintDoc_ ? levelxml::objectTextSection(*hintDoc_) : nullptr;

    if (!level) {
        *dialogue = 1;
        level = levelxml::loadDocument(levelxml::levelScriptPath(level_), DocKind::LevelScript);
    }
    levelDoc_ = std::move(level);
    objectList_ = levelDoc_ ? levelxml::objectList(*levelDoc_) : nullptr;
    ruleList_ = levelDoc_ ? levelxml::ruleList(*levelDoc_) : nullptr;
    changes_.setRuleList(ruleList_);
}

void GameScene::buildHintBox(Node* holder) {
    Size visible = Director::getInstance()->getVisibleSize();
    Ref<ui::ImageView> box = ui::ImageView::create("tishidikuang.png");
    Size image = box->getImageSize();
    // With the top left corner as anchor, the box hangs from the top edge: an image 80 high in a
    // view 640 high covers 560 to 640.
    box->setAnchorPoint(Vec2(0, 1));
    box->setPosition(0, visible.height);
    box->setScale9Enabled(true);
    box->setCapInsets(Rect(1, 0, image.width - 1, image.height));
    box->setContentSize(Size(visible.width, image.height));
    box->setVisible(false);

    Ref<Label> label = Label::createWithTTF("", "fonts/fanzzyuan.ttf", 26);
    label->setTextColor(Color4B{255, 255, 255, 255});
    label->setAnchorPoint(Vec2(0.5f, 1));
    box->addChild(label);
    label->setLineBreakWithoutSpace(true);
    const Size& boxSize = box->getContentSize();
    label->setMaxLineWidth(0.99f * boxSize.width);
    // The label is anchored at its top middle, so its text starts at 80% of the box height and
    // grows downwards: in a box 100 high, from 80 towards 0.
    label->setPosition(boxSize.width / 2, 0.8f * boxSize.height);

    if (holder) {
        holder->addChild(box, 2);
    } else if (sceneRoot_) {
        logLine(LogLevel::Warn, kTag, "level %d: the scene file %s has no \"tancly\"", level_,
                sceneFileForLog().c_str());
        sceneRoot_->addChild(box, 2);
    } else {
        // Below the HUD, so its menu stays the way out.
        addChild(box, 0);
    }
    hintBox_ = box.get();
    hintLabel_ = label.get();
}

void GameScene::restoreRenames() {
    std::vector<roomnames::Rename> renames = roomnames::savedRenames(
        objectList_, ruleList_,
        [this](std::string_view name) { return sceneChild(name) != nullptr; });
    for (const roomnames::Rename& r : renames) {
        if (Node* n = sceneChild(r.from)) n->setName(r.to);
        renamedAway_.insert(r.from);
    }
}

void GameScene::showRoomProblem(const char* framePrefix, const char* fallback) {
    if (!hintBox_ || !hintLabel_) return;
    const std::string code = levelxml::languageFolder();
    const std::string frameName = framePrefix + code + ".png";
    auto* frames = SpriteFrameCache::getInstance();
    // The atlas is loaded only when the frame is not cached yet. The second check below is needed
    // because the atlas may be missing or may lack this frame.
    if (!frames->hasSpriteFrame(frameName))
        frames->addSpriteFramesWithFile(code + "/yuyan.plist", code + "/yuyan.pvr.ccz");
    SpriteFrame* frame =
        frames->hasSpriteFrame(frameName) ? frames->getSpriteFrameByName(frameName) : nullptr;
    // Removed in both cases, so neither a new picture nor the English text is drawn over an
    // earlier picture.
    if (Node* old = hintBox_->getChildByName(kProblemPicture)) old->removeFromParent();
    if (frame) {
        Ref<Sprite> picture = Sprite::createWithSpriteFrame(frame);
        picture->setName(kProblemPicture);
        picture->setAnchorPoint(hintLabel_->getAnchorPoint());
        picture->setPosition(hintLabel_->getPosition());
        hintBox_->addChild(picture);
        hintLabel_->setString("");
    } else {
        logLine(LogLevel::Warn, kTag, "level %d: %s/yuyan.plist has no %s; the message is English",
                level_, code.c_str(), frameName.c_str());
        hintLabel_->setString(fallback);
    }
    // Showing the box does not touch hintTimer_; the caller decides whether it hides again.
    hintBox_->setVisible(true);
}

void GameScene::attachListeners() {
    if (!objectList_) return;
    for (XMLElement* e = objectList_->FirstChildElement(); e; e = e->NextSiblingElement()) {
        // An entry without a node is skipped here; warnUnmatchedNames has already reported it.
        if (Node* n = sceneChild(e->Name()))
            dispatcher()->addEventListenerWithSceneGraphPriority(listener_->clone(), n);
    }
}

std::string GameScene::sceneFileForLog() const {
    char name[64];
    std::snprintf(name, sizeof name, "guanka/MainScene%d.csb", level_);
    return FileUtils::getInstance()->pathForLog(name);
}

void GameScene::warnUnmatchedNames(const std::string& scriptFile, const std::string& sceneFile) {
    // The name index answers for the nodes; the allowed names are gathered only when a
    // rule matches no node.
    std::optional<std::set<std::string>> allowed;
    auto isAllowed = [&](std::string_view name) {
        if (!allowed) {
            std::set<std::string> carried;
            for (const auto& item : items_) carried.insert(item->getName());
            carried.insert(renamedAway_.begin(), renamedAway_.end());
            carried.merge(itemsHandedTo(level_));
            allowed = roomnames::namesWithoutNodes(ruleList_, carried);
        }
        return allowed->count(std::string(name)) != 0;
    };
    std::vector<roomnames::Unmatched> unmatched = roomnames::unmatchedNames(
        objectList_, ruleList_,
        [this](std::string_view name) { return sceneChild(name) != nullptr; }, isAllowed);
    if (unmatched.empty()) return;
    char mini[64];
    std::snprintf(mini, sizeof mini, "guanka/xiaogame%d.csb", level_);
    // Mini-game nodes excuse rules only, as the allowed names do.
    const std::set<std::string>& miniNodes = miniGameNodeNamesOf(mini);
    std::erase_if(unmatched, [&](const roomnames::Unmatched& u) {
        return !u.objectList && miniNodes.count(u.name) != 0;
    });
    if (unmatched.empty()) return;
    auto* files = FileUtils::getInstance();
    std::string script = files->pathForLog(scriptFile);
    std::string scene = files->pathForLog(sceneFile);
    for (const roomnames::Unmatched& u : unmatched) {
        logLine(LogLevel::Warn, kTag, "%s line %d: %s <%s> matches no node of %s; %s",
                script.c_str(), u.line, u.objectList ? "object list entry" : "rule",
                printable(u.name).c_str(), scene.c_str(),
                u.objectList ? "nothing takes its taps" : "it never runs");
    }
}

// Without the cover there is nothing to fade, so the dialogue opens at once.
void GameScene::fadeIn(int dialogue) {
    Node* tex = sceneChild("tex_gug");
    if (!tex) {
        logLine(LogLevel::Warn, kTag, "level %d: the scene file %s has no \"tex_gug\"", level_,
                sceneFileForLog().c_str());
        creatduihua(dialogue);
        return;
    }
    tex->setOpacity(255);
    dispatcher()->addEventListenerWithSceneGraphPriority(listener_->clone(), tex);
    tex->setVisible(true);
    // Spawn runs both parts side by side, so the dialogue opens and the cover stops taking touches
    // as the 0.8 s fade begins, not when it ends.
    tex->runAction(Spawn::create(FadeTo::create(0.8f, 0), CallFunc::create([this, tex, dialogue] {
                                     dispatcher()->pauseEventListenersForTarget(tex);
                                     creatduihua(dialogue);
                                 })));
}

bool GameScene::creatduihua(int dialogue) {
    lastDialogue_ = dialogue;
    Ref<Gameduihua> layer = Gameduihua::create(level_, dialogue);
    if (!layer) {
        logLine(LogLevel::Warn, kTag, "level %d: dialogue %d could not be opened", level_,
                dialogue);
        return false;
    }
    layer->setPosition(0, 0);
    layer->setAnchorPoint(Vec2(0, 0));
    layer->setRoomHost(this);
    addChild(layer, 2);
    return true;
}

// Never null: it falls back from "tancly" to the scene root and then to the layer itself.
Node* GameScene::windowHolder() {
    if (Node* holder = sceneChild("tancly")) return holder;
    if (sceneRoot_) return sceneRoot_;
    return this;
}

int GameScene::getCurrentView() const {
    return timeline_ ? timeline_->getCurrentFrame() : viewWithoutTimeline_;
}

std::vector<std::string> GameScene::objectsLeadingTo(int view) {
    std::vector<std::string> ways;
    if (!ruleList_) return ways;
    for (XMLElement* e = ruleList_->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* to = e->Attribute("tiaozhen");
        if (to && *to && std::atoi(to) == view && sceneChild(e->Name())) ways.push_back(e->Name());
    }
    return ways;
}

// Returning false for a touch outside the node leaves it to other listeners. The arrow's press
// scaling is undone in TouchEnded.
bool GameScene::TouchBegan(Touch* touch, Event* event) {
    Node* node = event->getCurrentTarget();
    if (!node || !isTouchInside(node, touch)) return false;
    if (node->getName() == "xiangyou_7") node->runAction(ScaleTo::create(kPressTime, kPressScale));
    return true;
}

void GameScene::TouchEnded(Touch* touch, Event* event) {
    // The strong reference keeps the node, and the name borrowed from it below, alive even if the
    // handling removes the node from the scene.
    Ref<Node> node = event->getCurrentTarget();
    if (!node) return;
    bool inside = isTouchInside(node, touch);
    const std::string& name = node->getName();
    if (name == "xiangyou_7") {
        // Ends a press scaling still under way before scaling back. This comes before the inside
        // test so that the arrow regains its size when the finger slid off it.
        node->stopAllActions();
        node->runAction(ScaleTo::create(kReleaseTime, 1.0f));
        if (!inside || !node->isVisible()) return;
        AudioHandler::getInstance()->playEffect("MainButton_eff.mp3", false);
        // One tap closes one thing: a visible mini-game first, then the code lock, and only with
        // neither does the room return to view 0.
        if (miniGameOpen_ && miniGame_ && miniGame_->isVisible()) {
            tanc("", false);
        } else if (codeLockOpen_) {
            dismima();
        } else {
            loadactiongotoFrameAndPause(0);
        }
        return;
    }
    // The cover's listener exists only to catch taps, so none of them runs a rule.
    if (!inside || name == "tex_gug") return;
    clickwup(node, EventType::Tap, nullptr);
}

void GameScene::loop(float) {
    if (hintTimer_ > kHintWrapTick) {
        hintTimer_ = kHintIdleTick;
    } else {
        ++hintTimer_;
    }
    if (hintTimer_ == kHintHideTick && hintBox_) hintBox_->setVisible(false);
    if (++adTimer_ > kInterstitialPeriod) tcguang(true);
    if (++adGateTimer_ > kInterstitialGap) adAllowed_ = true;
    levelxml::retryFailedSaves();
    if (roomPlayable_) tellSaveProblem();
}

// The setting is tested first, so even a forced call shows nothing while ads are off. `force`
// skips only the gate; showing an ad closes the gate and restarts both timers.
void GameScene::tcguang(bool force) {
    if (!UserDefault::getInstance()->getBoolForKey(gamekeys::isguanggao)) return;
    if (force) adAllowed_ = true;
    if (!adAllowed_) return;
    adAllowed_ = false;
    adTimer_ = 0;
    adGateTimer_ = 0;
    ControllerBridage::getInstance()->showinterstitial();
}
