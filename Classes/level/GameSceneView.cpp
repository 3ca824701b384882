// GameScene: switching views and laying the recorded state over them, and the
// name index of the scene root's children that every look-up goes through.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/scene/SpriteFrameCache.h"
#include "engine/base/Log.h"
#include "level/GameScene.h"
#include "level/LevelXml.h"

using namespace engine;
using tinyxml2::XMLAttribute;
using tinyxml2::XMLElement;

namespace {
constexpr const char* kTag = "tenrooms";
}

void GameScene::rebuildIndex() {
    index_.clear();
    ++indexGeneration_;
    indexDirty_ = false;
    indexedChildren_ = 0;
    if (!sceneRoot_) return;
    // First child of a name wins, as getChildByName has it.
    for (const Ref<Node>& child : sceneRoot_->getChildren())
        index_.try_emplace(child->getName(), child);
    indexedChildren_ = sceneRoot_->getChildrenCount();
}

Node* GameScene::sceneChild(std::string_view name) { return sceneChild(name, nullptr); }

Node* GameScene::sceneChild(std::string_view name, const std::string** key) {
    if (key) *key = nullptr;
    if (!sceneRoot_) return nullptr;
    if (indexDirty_) rebuildIndex();
    auto it = index_.find(name);
    if (it == index_.end()) {
        // Most misses are rules of items and triggers; only a changed child list can
        // have brought the name in.
        if (sceneRoot_->getChildrenCount() == indexedChildren_) return nullptr;
    } else {
        Node* n = it->second.get();
        if (n->getParent() == sceneRoot_ && n->getName() == name) {
            if (key) *key = &it->first;
            return n;
        }
    }
    // Renamed, removed or added behind our back: look again, once.
    rebuildIndex();
    it = index_.find(name);
    if (it == index_.end()) return nullptr;
    if (key) *key = &it->first;
    return it->second.get();
}

void GameScene::noteNodeName(Node* node) {
    // Another layer may have renamed a room object (the code lock renames "mima_sp"
    // to "guoguan" before it runs the rule): keep the index in step.
    if (!sceneRoot_ || node->getParent() != sceneRoot_ || indexDirty_) return;
    auto it = index_.find(node->getName());
    if (it == index_.end() || it->second.get() != node) indexDirty_ = true;
}

namespace {

// What a rule element says to a view switch, picked up in one pass over its attributes.
struct RuleAttributes {
    const XMLAttribute* setvisible = nullptr;
    const XMLAttribute* djhvisible = nullptr;
    const XMLAttribute* daoqianz = nullptr;
    const XMLAttribute* andzhen = nullptr;
    const XMLAttribute* setpos = nullptr;
    const XMLAttribute* x = nullptr;
    const XMLAttribute* y = nullptr;
    const XMLAttribute* znumm = nullptr;
    const XMLAttribute* buqcmn = nullptr;
    const XMLAttribute* cszlweizi = nullptr;
    const XMLAttribute* zlweiziname = nullptr;
    const XMLAttribute* cspfrme = nullptr;
    // Any attribute that is none of the three steps: the frame case.
    bool other = false;
    // For the order of the debug lines, which follow the attributes.
    bool posBeforeVisible = false;
    // Where the element's attributes and their texts lie, for the next switch to fetch.
    const XMLAttribute* first = nullptr;
    const XMLAttribute* last = nullptr;
    const char* lastName = nullptr;
};

RuleAttributes readRule(const XMLElement* e) {
    RuleAttributes r;
    for (const XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        const char* n = a->Name();
        const XMLAttribute** slot = nullptr;
        bool step = false;
        switch (n[0]) {
            case 'a':
                if (std::strcmp(n, "andzhen") == 0) slot = &r.andzhen;
                break;
            case 'b':
                if (std::strcmp(n, "buqcmn") == 0) slot = &r.buqcmn;
                break;
            case 'c':
                if (std::strcmp(n, "cszlweizi") == 0)
                    slot = &r.cszlweizi;
                else if (std::strcmp(n, "cspfrme") == 0)
                    slot = &r.cspfrme;
                break;
            case 'd':
                if (std::strcmp(n, "daoqianz") == 0)
                    slot = &r.daoqianz;
                else if (std::strcmp(n, "djhvisible") == 0)
                    slot = &r.djhvisible;
                break;
            case 's':
                if (std::strcmp(n, "setvisible") == 0) {
                    slot = &r.setvisible;
                    step = true;
                } else if (std::strcmp(n, "setpos") == 0) {
                    slot = &r.setpos;
                    step = true;
                    r.posBeforeVisible = !r.setvisible;
                }
                break;
            case 'x':
                if (n[1] == '\0') slot = &r.x;
                break;
            case 'y':
                if (n[1] == '\0') slot = &r.y;
                break;
            case 'z':
                if (std::strcmp(n, "znumm") == 0) {
                    slot = &r.znumm;
                    step = true;
                } else if (std::strcmp(n, "zlweiziname") == 0) {
                    slot = &r.zlweiziname;
                }
                break;
            default:
                break;
        }
        // Attribute names are unique within an element, so the first is the only one.
        if (slot && !*slot) *slot = a;
        if (!step) r.other = true;
        if (!r.first) r.first = a;
        r.last = a;
        r.lastName = n;
    }
    return r;
}

const char* valueOf(const XMLAttribute* a) { return a ? a->Value() : nullptr; }

// A look-ahead that cannot fault: the address may be stale, nothing is read through it.
inline void prefetch(const void* p, size_t bytes) {
    if (!p) return;
    const uintptr_t end = reinterpret_cast<uintptr_t>(p) + bytes;
    for (uintptr_t a = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(63); a < end; a += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(a));
}

// The bytes from `from` to `to` (and `tail` past it) when they lie close together,
// otherwise just those at `from`: an edited element's attributes may be anywhere.
uint32_t spanOf(const void* from, const void* to, size_t tail) {
    const auto a = reinterpret_cast<uintptr_t>(from);
    const auto b = reinterpret_cast<uintptr_t>(to);
    if (!from || !to || b < a || b - a > 1024) return uint32_t(tail);
    return uint32_t(b - a + tail);
}

}  // namespace

void GameScene::loadactiongotoFrameAndPause(int view) {
    if (timeline_) {
        timeline_->gotoFrameAndPause(view);
    } else {
        viewWithoutTimeline_ = view;
    }
    if (!ruleList_ || !sceneRoot_) return;

    // The nodes the last switch found are taken again while the index was not rebuilt or
    // dropped: its references keep them alive, and a node's entry can be checked without
    // hashing its name again.
    uint64_t indexGeneration = indexGeneration_;
    bool reuse = !indexDirty_ && slotsIndexGeneration_ == indexGeneration;
    // While no node anywhere was added, removed or renamed, neither was this one.
    const uint64_t treeGeneration = Node::treeGeneration();
    bool treeHeld = reuse && slotsTreeGeneration_ == treeGeneration;
    // Slots before this one were found in an index that no longer holds.
    size_t firstCurrent = 0;
    // A rule list of 50,000 elements is far beyond the caches: the elements, attributes and
    // nodes of a dozen rules ahead are fetched while this one is worked on.
    constexpr size_t kAhead = 12;
    // A node's name, parent, position and visibility.
    constexpr size_t kNodeBytes = 192;

    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    size_t i = 0;
    // A step of the rule before, or this rule's look-up, rebuilt or dropped the index:
    // the rest is looked up afresh, and the slots before this one no longer hold.
    auto noteIndexChange = [&] {
        if (!indexDirty_ && indexGeneration_ == indexGeneration) return;
        reuse = false;
        firstCurrent = i;
        indexGeneration = indexGeneration_;
    };
    for (XMLElement* e = ruleList_->FirstChildElement(); e; e = e->NextSiblingElement(), ++i) {
        noteIndexChange();
        if (Node::treeGeneration() != treeGeneration) treeHeld = false;
        if (i + kAhead < ruleSlots_.size()) {
            const RuleSlot& ahead = ruleSlots_[i + kAhead];
            prefetch(ahead.rule, sizeof(XMLElement));
            prefetch(ahead.attributes, ahead.attributeBytes);
            prefetch(ahead.text, ahead.textBytes);
            prefetch(ahead.node, kNodeBytes);
            if (!treeHeld) prefetch(ahead.key, sizeof(std::string));
        }

        // A rule whose name is still the key of the node found last time, a node still
        // a child of the root and of that name, is what the index would give: the index
        // maps each key to one node and changes only when rebuilt.
        Node* node = nullptr;
        const std::string* key = nullptr;
        if (reuse && i < ruleSlots_.size() && ruleSlots_[i].node) {
            const RuleSlot& last = ruleSlots_[i];
            if (last.node->getName() == e->Name() &&
                (treeHeld ||
                 (last.key && *last.key == e->Name() && last.node->getParent() == sceneRoot_))) {
                node = last.node;
                key = last.key;
            }
        }
        if (!node) {
            node = sceneChild(e->Name(), &key);
            noteIndexChange();
        }
        if (i >= ruleSlots_.size()) ruleSlots_.resize(i + 1);
        RuleSlot& slot = ruleSlots_[i];
        slot = RuleSlot{};
        slot.rule = e;
        slot.node = node;
        slot.key = key;
        if (!node) continue;

        const RuleAttributes r = readRule(e);
        slot.attributes = r.first;
        slot.attributeBytes = spanOf(r.first, r.last, sizeof(XMLAttribute));
        slot.text = e->Name();
        // The name of the last attribute and the value after it.
        slot.textBytes = spanOf(slot.text, r.lastName, 32);
        const int daoqianzView = r.daoqianz ? levelxml::toInt(r.daoqianz->Value()) : 0;
        const bool atDaoqianz = r.daoqianz && daoqianzView == view;
        const bool atAndzhen = r.andzhen && levelxml::toInt(r.andzhen->Value()) == view;
        // "setpos" takes an absent "daoqianz" as view 0.
        const bool atPosView = daoqianzView == view;
        // A "setpos" or "znumm" that does not apply to this view lands on the frame case.
        const bool frameCase = r.other || (r.setpos && !atPosView) || (r.znumm && !atDaoqianz);

        auto applyVisible = [&] {
            if (!r.setvisible) return;
            if (r.djhvisible) {
                node->setVisible(levelxml::toBool(r.djhvisible->Value()));
            } else if (atDaoqianz || atAndzhen) {
                // Its arguments are escaped copies: made only when the line is read.
                if (logEnabled(LogLevel::Debug))
                    logLine(LogLevel::Debug, kTag, "ename%s,daoqianz%s",
                            engine::printable(e->Name()).c_str(),
                            engine::printable(r.daoqianz ? r.daoqianz->Value() : "").c_str());
                node->setVisible(levelxml::toBool(r.setvisible->Value()));
            }
        };
        auto applyPosition = [&] {
            if (!r.setpos || !atPosView) return;
            if (logEnabled(LogLevel::Debug))
                logLine(LogLevel::Debug, kTag, "nagemmmmmmmmmm:%s",
                        engine::printable(e->Name()).c_str());
            node->setPosition(levelxml::toReal(valueOf(r.x)), levelxml::toReal(valueOf(r.y)));
        };
        if (r.posBeforeVisible) {
            applyPosition();
            applyVisible();
        } else {
            applyVisible();
            applyPosition();
        }

        if (r.znumm && atDaoqianz && !levelxml::toBool(valueOf(r.buqcmn))) {
            // Written only where the text changes: the document ends the same, and its
            // strings are not re-allocated on every switch.
            if (std::strcmp(r.znumm->Value(), "0") != 0) levelxml::writeInt(e, "znumm", 0);
            const char* initial = valueOf(r.cszlweizi);
            if (initial && *initial &&
                (!r.zlweiziname || std::strcmp(r.zlweiziname->Value(), initial) != 0))
                levelxml::writeText(e, "zlweiziname", initial);
        }

        // Showing the frame once is the same as once per attribute that lands there.
        if (frameCase) {
            const char* frameText = valueOf(r.cspfrme);
            if (!frameText || !*frameText) continue;
            auto* sprite = dynamic_cast<Sprite*>(node);
            if (!sprite) continue;
            std::string frame = std::string(frameText) + ".png";
            if (SpriteFrame* f = frames->getSpriteFrameByName(frame)) sprite->setSpriteFrame(f);
        }
    }
    if (indexDirty_ || indexGeneration_ != indexGeneration) firstCurrent = i;
    ruleSlots_.resize(i);
    for (size_t k = 0; k < firstCurrent; ++k) ruleSlots_[k] = RuleSlot{};
    // Stamped with the tree as the walk found it: had a step changed it after a node was
    // taken, the next switch checks each node against its key.
    slotsTreeGeneration_ = treeGeneration;
    slotsIndexGeneration_ = indexGeneration;
}
