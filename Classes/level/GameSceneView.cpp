// GameScene: switching views and laying the recorded state over them, and the
// name index of the scene root's children that every look-up goes through.
#include <cstring>
#include <string>

#include "engine/assets/SpriteFrameCache.h"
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
    indexDirty_ = false;
    indexedChildren_ = 0;
    if (!sceneRoot_) return;
    // First child of a name wins, as getChildByName has it.
    for (const Ref<Node>& child : sceneRoot_->getChildren())
        index_.try_emplace(child->getName(), child);
    indexedChildren_ = sceneRoot_->getChildrenCount();
}

Node* GameScene::sceneChild(std::string_view name) {
    if (!sceneRoot_) return nullptr;
    if (indexDirty_) rebuildIndex();
    auto it = index_.find(name);
    if (it == index_.end()) {
        // Most misses are rules of items and triggers; only a changed child list can
        // have brought the name in.
        if (sceneRoot_->getChildrenCount() == indexedChildren_) return nullptr;
    } else {
        Node* n = it->second.get();
        if (n->getParent() == sceneRoot_ && n->getName() == name) return n;
    }
    // Renamed, removed or added behind our back: look again, once.
    rebuildIndex();
    it = index_.find(name);
    return it == index_.end() ? nullptr : it->second.get();
}

void GameScene::noteNodeName(Node* node) {
    // Another layer may have renamed a room object (the code lock renames "mima_sp"
    // to "guoguan" before it runs the rule): keep the index in step.
    if (!sceneRoot_ || node->getParent() != sceneRoot_ || indexDirty_) return;
    auto it = index_.find(node->getName());
    if (it == index_.end() || it->second.get() != node) indexDirty_ = true;
}

void GameScene::loadactiongotoFrameAndPause(int view) {
    if (timeline_) {
        timeline_->gotoFrameAndPause(view);
    } else {
        viewWithoutTimeline_ = view;
    }
    if (!ruleList_ || !sceneRoot_) return;

    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    for (XMLElement* e = ruleList_->FirstChildElement(); e; e = e->NextSiblingElement()) {
        Node* node = sceneChild(e->Name());
        if (!node) continue;
        const XMLAttribute* djh = e->FindAttribute("djhvisible");
        const XMLAttribute* daoqianz = e->FindAttribute("daoqianz");
        const XMLAttribute* andzhen = e->FindAttribute("andzhen");
        bool atDaoqianz = daoqianz && levelxml::toInt(daoqianz->Value()) == view;
        bool atAndzhen = andzhen && levelxml::toInt(andzhen->Value()) == view;
        // "setpos" takes an absent "daoqianz" as view 0.
        bool atPosView = (daoqianz ? levelxml::toInt(daoqianz->Value()) : 0) == view;
        bool frameCase = false;

        for (const XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
            const char* name = a->Name();
            if (std::strcmp(name, "setvisible") == 0) {
                if (djh) {
                    node->setVisible(levelxml::toBool(djh->Value()));
                } else if (atDaoqianz || atAndzhen) {
                    // Its arguments are escaped copies: made only when the line is read.
                    if (logEnabled(LogLevel::Debug))
                        logLine(LogLevel::Debug, kTag, "ename%s,daoqianz%s",
                                engine::printable(e->Name()).c_str(),
                                engine::printable(daoqianz ? daoqianz->Value() : "").c_str());
                    node->setVisible(levelxml::toBool(a->Value()));
                }
            } else if (std::strcmp(name, "setpos") == 0 && atPosView) {
                if (logEnabled(LogLevel::Debug))
                    logLine(LogLevel::Debug, kTag, "nagemmmmmmmmmm:%s",
                            engine::printable(e->Name()).c_str());
                node->setPosition(levelxml::readReal(e, "x"), levelxml::readReal(e, "y"));
            } else if (std::strcmp(name, "znumm") == 0 && atDaoqianz) {
                if (!levelxml::readBool(e, "buqcmn")) {
                    levelxml::writeInt(e, "znumm", 0);
                    std::string initial = levelxml::readText(e, "cszlweizi");
                    if (!initial.empty()) levelxml::writeText(e, "zlweiziname", initial);
                }
            } else {
                frameCase = true;
            }
        }

        // Every other attribute lands on the frame case; showing the frame once is the same.
        if (frameCase) {
            std::string frame = levelxml::readText(e, "cspfrme");
            if (frame.empty()) continue;
            auto* sprite = dynamic_cast<Sprite*>(node);
            if (!sprite) continue;
            frame += ".png";
            if (SpriteFrame* f = frames->getSpriteFrameByName(frame)) sprite->setSpriteFrame(f);
        }
    }
}
