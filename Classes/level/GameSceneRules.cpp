// GameScene: the interpreter. A rule element's attributes run in document order on
// the element's live attribute list, so values rewritten and attributes appended
// during the run are seen when the walk reaches them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/AudioHandler.h"
#include "core/LevelXml.h"
#include "dialogue/Inputrd.h"
#include "engine/actions/Action.h"
#include "engine/base/Log.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Label.h"
#include "hud/mianSceneui.h"
#include "level/GameScene.h"
#include "minigames/gamexiao.h"

using namespace engine;
using tinyxml2::XMLAttribute;
using tinyxml2::XMLElement;

namespace {

constexpr const char* kTag = "tenrooms";
constexpr const char* kTapSound = "clickwup_tex.mp3";
// Shared by item flights, moved objects and their followers, so an object and its followers arrive
// together.
constexpr float kMoveTime = 0.628f;

EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }

// A data attribute the rule carries. An emptied one (an undone change list) counts
// as absent, as it does for the action attributes the walk skips.
bool has(const XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v && *v;
}

// The rooms name a door's open frame "<...men...>_kai" (men4_kai, bolimen_kai): it opens
// with the door sound.
bool isDoorFrame(const std::string& frame) {
    const std::string open = "_kai";
    return frame.size() > open.size() &&
           frame.compare(frame.size() - open.size(), open.size(), open) == 0 &&
           frame.find("men") != std::string::npos;
}

// The hint box's words about the item in hand ("puton", "tancts") are stale once the
// item is used up or put away: the box goes, unless it shows something else by then.
void dropItemHint(ui::ImageView* box, const Label* label, const XMLElement* messages) {
    if (!box || !label || !messages || !box->isVisible()) return;
    const XMLAttribute* puton = messages->FirstAttribute();
    const XMLElement* tancts = messages->FirstChildElement();
    const std::string& shown = label->getString();
    const bool itemText = (puton && shown == puton->Value()) ||
                          (tancts && tancts->GetText() && shown == tancts->GetText());
    if (itemText && !shown.empty()) box->setVisible(false);
}

}  // namespace

XMLElement* GameScene::XMLElementfind(const std::string& name, XMLElement* root) {
    return changes_.XMLElementfind(name, root);
}

void GameScene::findwup(XMLElement* change, EventType event, XMLElement* root) {
    changes_.findwup(change, event, root);
}

bool GameScene::clickwup(Node* node, EventType event, XMLElement* root) {
    // A room that could not be loaded runs no rules: its message stays up.
    if (!node || !roomPlayable_) return false;
    // A step may drop the node's last owner (an item removed from the inventory).
    Ref<Node> keep(node);
    if (event == EventType::Deselect) dropItemHint(hintBox_, hintLabel_, messages_);

    XMLElement* searchRoot = root ? root : ruleList_;
    XMLElement* e = searchRoot ? changes_.XMLElementfind(node->getName(), searchRoot) : nullptr;
    if (!e && objectTexts_) {
        searchRoot = objectTexts_;
        e = changes_.XMLElementfind(node->getName(), searchRoot);
    }
    if (!e) return false;

    if (std::find(runStack_.begin(), runStack_.end(), e) != runStack_.end()) {
        logLine(LogLevel::Warn, kTag,
                "level %d: the rule \"%s\" reaches itself again through \"yunxing\"; the inner "
                "run is stopped",
                level_, e->Name());
        return false;
    }
    runStack_.push_back(e);
    struct Pop {
        std::vector<XMLElement*>& stack;
        ~Pop() { stack.pop_back(); }
    } pop{runStack_};

    // Attributes are only ever rewritten in place or appended, never deleted, so the
    // walk's pointer stays valid; values are copied because a step may rewrite them.
    for (const XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        const std::string value = a->Value();
        if (value.empty()) continue;
        const std::string attr = a->Name();

        if (attr == "iskezhixing") {
            if (!levelxml::toBool(value.c_str())) return false;
            executeStep(node, e);
        } else if (attr == "daoqianz") {
            if (getCurrentView() != levelxml::toInt(value.c_str())) return false;
        } else if (attr == "isguog" && levelxml::toBool(value.c_str())) {
            if (levelxml::readBool(e, "saveb")) saveStep();
            if (has(e, "indijig")) {
                vjiesuan(levelxml::readInt(e, "indijig"), levelxml::readBool(e, "clearlist"));
            } else {
                vjiesuan(0, true);
            }
        } else if (attr == "tianjia" && levelxml::toBool(value.c_str())) {
            addItems(node, e);
        } else if (attr == "tishi" && event != EventType::Deselect) {
            showHint(e, value);
        } else if (attr == "isyidong" && levelxml::toBool(value.c_str())) {
            moveObject(node, e);
        } else if (attr == "tiaozhen") {
            loadactiongotoFrameAndPause(levelxml::toInt(value.c_str()));
        } else if (attr == "iszhanlia" && levelxml::toBool(value.c_str())) {
            if (!applyChangeLists(e, searchRoot, event)) return true;
        } else if (attr == "isduihua") {
            creatduihua(levelxml::toInt(value.c_str()));
        } else if (attr == "tancmima") {
            openCodeLock();
        } else if (attr == "yunxing") {
            runOther(value);
        } else if (attr == "pausethis") {
            pauseThis(node, e);
        } else if (attr == "delistone") {
            if (hud_) hud_->removelistone(value);
            dropItemHint(hintBox_, hintLabel_, messages_);
        } else if (attr == "setname") {
            rename(node, e, value);
        } else if (attr == "setspfrme") {
            changeFrame(node, value);
        } else if (attr == "addrotation") {
            addRotation(node, e, value);
        } else if (attr == "addNum") {
            countStep(e, value);
        } else if (attr == "tanc_") {
            tanc(value, true);
        }
    }
    return true;
}

void GameScene::playTap() { AudioHandler::getInstance()->playEffect(kTapSound, false); }

// Three cases, in order: a filled `setbukekvisible` sets the node without being recorded in
// `setvisible`; a filled `setvisible` becomes true, or takes the value of `djhvisible` if that is
// filled; otherwise false is recorded and the node is hidden. The recorded `setvisible` is what a
// view switch reads later.
void GameScene::executeStep(Node* node, XMLElement* e) {
    levelxml::writeBool(e, "iskezhixing", levelxml::readBool(e, "setkezhixing"));
    if (has(e, "setbukekvisible")) {
        node->setVisible(levelxml::readBool(e, "setbukekvisible"));
    } else if (has(e, "setvisible")) {
        levelxml::writeBool(e, "setvisible", true);
        if (has(e, "djhvisible"))
            levelxml::writeBool(e, "setvisible", levelxml::readBool(e, "djhvisible"));
        node->setVisible(levelxml::readBool(e, "setvisible"));
    } else {
        levelxml::writeBool(e, "setvisible", false);
        node->setVisible(false);
    }
    // Asked after the change, so an object that has just vanished is silent unless `click_eff` is
    // filled.
    if (node->isVisible() || has(e, "click_eff")) playTap();
}

void GameScene::saveStep() {
    if (!levelDoc_) return;
    // The item in hand rewrites other rules only while it is held: the copy holds the room
    // as it is without it, and the room goes on with the item in hand.
    Ref<Node> held = hud_ ? hud_->getSelectedItem() : nullptr;
    if (held) heldItemChanges(held, EventType::Deselect);
    // saveLevelCopy logs "destPath=%s", writes atomically and logs "baochunsihbao" on failure.
    levelxml::saveLevelCopy(*levelDoc_, level_);
    if (held) heldItemChanges(held, EventType::Select);
}

void GameScene::heldItemChanges(Node* item, EventType event) {
    XMLElement* e = ruleList_ ? changes_.XMLElementfind(item->getName(), ruleList_) : nullptr;
    if (!e) return;
    // The gates before the change lists stop them as they stop a tap on the item's cell.
    for (const XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        const char* value = a->Value();
        if (!*value) continue;
        if (std::strcmp(a->Name(), "iskezhixing") == 0 && !levelxml::toBool(value)) return;
        if (std::strcmp(a->Name(), "daoqianz") == 0 && getCurrentView() != levelxml::toInt(value))
            return;
        if (std::strcmp(a->Name(), "iszhanlia") == 0 && levelxml::toBool(value)) {
            applyChangeLists(e, ruleList_, event);
            return;
        }
    }
}

// `DeleteChild` frees the element, so no pointer to the entry may be used afterwards. A name that
// is not listed changes nothing.
void GameScene::deleteObjectEntry(const std::string& name) {
    if (!objectList_) return;
    if (XMLElement* entry = changes_.XMLElementfind(name, objectList_))
        objectList_->DeleteChild(entry);
}

void GameScene::addItems(Node* node, XMLElement* e) {
    XMLElement* c = e->FirstChildElement();
    if (!c) return;
    playTap();
    const XMLAttribute* y = c->FirstAttribute();
    while (y && std::strcmp(y->Name(), "yidzongsp") != 0) y = y->Next();
    if (!y) return;

    // The names are taken now: the call-back may fire after the room (and the
    // document these attributes live in) has been replaced.
    std::vector<std::string> names;
    // The attributes behind `yidzongsp` name the items; if none follow, its own value does. With
    // `yidzongsp` "a" followed by values "b" and "c", a.png flies and b and c are added; with "a"
    // alone, a both flies and is added. Attributes before it are ignored.
    for (const XMLAttribute* a = y->Next() ? y->Next() : y; a; a = a->Next())
        names.push_back(a->Value());

    Ref<Sprite> fly = Sprite::createWithSpriteFrameName(std::string(y->Value()) + ".png");
    fly->setPosition(node->getPosition());
    fly->setScale(node->getScaleX(), node->getScaleY());
    // Keeps the object from being tapped again during the flight, which would add its items twice.
    dispatcher()->pauseEventListenersForTarget(node);
    deleteObjectEntry(e->Name());
    addChild(fly);

    Size visible = Director::getInstance()->getVisibleSize();
    // A plain pointer, because a counted reference inside the sprite's own action would keep the
    // sprite alive in a cycle.
    Sprite* flying = fly.get();
    unsigned serial = roomSerial_;
    fly->runAction(Sequence::create(
        MoveTo::create(kMoveTime, Vec2(visible.width, visible.height / 2)),
        CallFunc::create([this, flying, names, serial] {
            // The sprite hangs on this scene, not on the room, so its flight can outlast a change
            // of room; the serial taken at the start tells the two apart.
            if (serial == roomSerial_) {
                for (const std::string& name : names) {
                    Ref<Sprite> item = Sprite::createWithSpriteFrameName(name + ".png");
                    item->setName(name);
                    items_.push_back(item);
                    if (hud_) hud_->setyouwup(item);
                }
            } else {
                logLine(LogLevel::Warn, kTag,
                        "level %d: an item arrived after its room was left; not added", level_);
            }
            // Comes last because removing the sprite may also end the action that holds this
            // call-back and its captures.
            flying->removeFromParent();
        })));
}

// "puton" takes the first attribute of `messages_` and "tancts" the text of its first child;
// "gexing" and "sunhuai" take the text or first attribute of the entry named like the rule. Other
// values, or a missing entry, show the box with the text it already has.
void GameScene::showHint(XMLElement* e, const std::string& which) {
    hintTimer_ = 0;
    if (hintBox_) hintBox_->setVisible(true);
    // A hint replaces the picture of a loading problem, if one is up.
    if (hintBox_)
        if (Node* problem = hintBox_->getChildByName(kProblemPicture)) problem->removeFromParent();
    // `GetText` gives null for an element without text, which must become an empty string here.
    auto setText = [this](const char* text) {
        if (hintLabel_) hintLabel_->setString(text ? text : "");
    };
    if (which == "puton") {
        const XMLAttribute* first = messages_ ? messages_->FirstAttribute() : nullptr;
        setText(first ? first->Value() : "");
    } else if (which == "tancts") {
        if (hud_) hud_->settanc(levelxml::readText(e, "tanname"));
        const XMLElement* first = messages_ ? messages_->FirstChildElement() : nullptr;
        setText(first ? first->GetText() : "");
    } else if (which == "gexing" || which == "sunhuai") {
        XMLElement* t = objectTexts_ ? changes_.XMLElementfind(e->Name(), objectTexts_) : nullptr;
        if (!t) return;
        if (which == "gexing") {
            setText(t->GetText());
        } else {
            const XMLAttribute* first = t->FirstAttribute();
            setText(first ? first->Value() : "");
        }
    }
}

void GameScene::moveObject(Node* node, XMLElement* e) {
    playTap();
    Vec2 target(levelxml::readReal(e, "x"), levelxml::readReal(e, "y"));
    // Taken before the move starts, since followers shift by the same amount: from (100, 50) to
    // (160, 50) the offset is (60, 0), and a follower at (20, 10) goes to (80, 10).
    Vec2 offset = target - node->getPosition();
    dispatcher()->pauseEventListenersForTarget(node);
    // The call-back runs only while the node lives: removal with clean-up stops it.
    node->runAction(Sequence::create(MoveTo::create(kMoveTime, target), CallFunc::create([node] {
                                         dispatcher()->resumeEventListenersForTarget(node);
                                     })));
    // Makes the next switch to this rule's view place the object at `x` and `y` again.
    levelxml::writeBool(e, "setpos", true);

    // Child elements name the followers, up to one bearing the rule's own name, which ends the
    // list.
    for (XMLElement* f = e->FirstChildElement(); f && std::strcmp(f->Name(), e->Name()) != 0;
         f = f->NextSiblingElement()) {
        Node* follower = sceneChild(f->Name());
        if (!follower) continue;
        Vec2 to = follower->getPosition() + offset;
        follower->runAction(MoveTo::create(kMoveTime, to));
        // The end position is recorded at once, on the child element, while the follower is still
        // on its way.
        levelxml::writeReal(f, "x", to.x);
        levelxml::writeReal(f, "y", to.y);
    }
}

bool GameScene::applyChangeLists(XMLElement* e, XMLElement* searchRoot, EventType event) {
    XMLElement* group = e;
    if (has(e, "zlweiziname")) {
        group = changes_.XMLElementfind(e->Attribute("zlweiziname"), searchRoot);
        if (!group) return false;
    }
    for (XMLElement* c = group->FirstChildElement(); c; c = c->NextSiblingElement()) {
        changes_.findwup(c, event, nullptr);
        // A frame kept for good from now on shows now, not only at the next view change:
        // the keypad that lights up, the tank that drains. Items in hand change nothing
        // for good.
        if (event != EventType::Tap || !has(c, "cspfrme")) continue;
        auto* sprite = dynamic_cast<Sprite*>(sceneChild(c->Name()));
        SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(
            std::string(c->Attribute("cspfrme")) + ".png");
        if (sprite && f) sprite->setSpriteFrame(f);
    }
    return true;
}

void GameScene::openCodeLock() {
    if (codeLockOpen_ && codeLock_) {
        logLine(LogLevel::Warn, kTag, "level %d: the code lock is open already", level_);
        return;
    }
    Ref<Inputrd> lock = Inputrd::create(level_);
    if (!lock) {
        logLine(LogLevel::Warn, kTag, "level %d: the code lock could not be opened", level_);
        return;
    }
    codeLockOpen_ = true;
    lock->setPosition(0, 0);
    lock->setAnchorPoint(Vec2(0, 0));
    lock->setdmainnode(sceneRoot_);
    lock->setRoomHost(this);
    windowHolder()->addChild(lock, 1);
    codeLock_ = lock.get();
    if (Node* arrow = sceneChild("xiangyou_7")) arrow->setVisible(true);
}

// The first match wins: touch nodes of a visible mini-game, then inventory items, then the room,
// so an item hides a room object of the same name. The target's rule runs as a tap whatever event
// started the outer one, and its result is dropped: a stopped inner run does not stop the outer
// walk.
void GameScene::runOther(const std::string& name) {
    Node* target = nullptr;
    if (miniGameOpen_ && miniGame_ && miniGame_->isVisible()) {
        for (Node* n : miniGame_->getnodetouchsp()) {
            if (n && n->getName() == name) {
                target = n;
                break;
            }
        }
    }
    if (!target) {
        for (const Ref<Sprite>& item : items_) {
            if (item->getName() == name) {
                target = item.get();
                break;
            }
        }
    }
    if (!target) target = sceneChild(name);
    if (target) clickwup(target, EventType::Tap, nullptr);
}

void GameScene::pauseThis(Node* node, XMLElement* e) {
    dispatcher()->pauseEventListenersForTarget(node);
    std::string entry = e->Name();
    // The object list still knows the code lock's object by its earlier name, so the entry is
    // sought under that.
    if (entry == "guoguan") entry = "mima_sp";
    deleteObjectEntry(entry);
}

void GameScene::rename(Node* node, XMLElement* e, const std::string& newName) {
    for (const Ref<Sprite>& item : items_) {
        if (item.get() == node) {
            if (Node* cell = node->getParent()) cell->setName(newName);
            break;
        }
    }
    node->setName(newName);

    if (!objectList_ || !levelDoc_) return;
    if (XMLElement* entry = changes_.XMLElementfind(e->Name(), objectList_)) {
        objectList_->DeleteChild(entry);
        objectList_->InsertEndChild(levelDoc_->NewElement(newName.c_str()));
    }
}

void GameScene::changeFrame(Node* node, const std::string& frame) {
    SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(frame + ".png");
    if (!f) return;
    auto* sprite = dynamic_cast<Sprite*>(node);
    if (!sprite) {
        logLine(LogLevel::Warn, kTag, "level %d: \"%s\" is not a sprite; \"setspfrme\" skipped",
                level_, engine::printable(node->getName()).c_str());
        return;
    }
    if (node->getName() == "men_sp" || isDoorFrame(frame)) {
        AudioHandler::getInstance()->playEffect("open_eff.mp3", false);
    } else if (sprite->getSpriteFrame() != f) {
        playTap();
    }
    sprite->setSpriteFrame(f);
}

void GameScene::addRotation(Node* node, XMLElement* e, const std::string& value) {
    playTap();
    float angle = node->getRotation() + levelxml::toReal(value.c_str());
    // Takes off one turn at most: 350 plus 20 gives 10, while exactly 360 stays 360.
    if (angle > 360) angle -= 360;
    node->setRotation(angle);
    levelxml::writeReal(e, "rotation", angle);
}

void GameScene::countStep(XMLElement* e, const std::string& value) {
    // 64-bit: a step or counter near the int limit must not overflow.
    long long n = levelxml::toInt(value.c_str());
    long long sum = levelxml::readInt(e, "znumm") + n;
    // Becomes the smallest power of ten not below the step: 1 for a step of 1, 10 for a step of
    // 10.
    long long place = 1;
    while (place < n) place *= 10;
    // Wraps one decimal digit without a carry: with step 1, 8 becomes 9, and 9 becomes 10 and then
    // 0; with step 10, 90 becomes 100 and then 0.
    if (9 * place < sum) sum -= 10 * place;
    levelxml::writeText(e, "znumm", std::to_string(sum));

    // The wrapped value is stored already, so adding the other counters changes only the local
    // total. Children without attributes name those counters: own digit 300 with 40 and 2 makes
    // 342.
    for (XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (c->FirstAttribute()) continue;
        sum += levelxml::readInt(changes_.XMLElementfind(c->Name(), nullptr), "znumm");
    }
    // A match opens the rule's own condition; if `iskezhixing` stands behind `addNum`, this same
    // walk still reaches it and carries out the step.
    if (levelxml::readInt(e, "contnum") == sum) levelxml::writeBool(e, "iskezhixing", true);
}
