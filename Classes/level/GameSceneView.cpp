// GameScene: switching views and laying the recorded state over them, and the
// look-up of the scene root's children.
#include <cstring>
#include <string>

#include "core/LevelXml.h"
#include "engine/base/Log.h"
#include "engine/scene/SpriteFrameCache.h"
#include "level/GameScene.h"

using namespace engine;
using tinyxml2::XMLAttribute;
using tinyxml2::XMLElement;

namespace {

constexpr const char* kTag = "tenrooms";

// What a rule element says to a view switch, picked up in one pass over its attributes.
// Only attributes with a value are picked up.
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
};

RuleAttributes readRule(const XMLElement* e) {
    RuleAttributes r;
    for (const XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        // An emptied attribute (a change list undone) is absent, as it is to a rule's run.
        if (*a->Value() == '\0') continue;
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
    }
    return r;
}

const char* valueOf(const XMLAttribute* a) { return a ? a->Value() : nullptr; }

}  // namespace

Node* GameScene::sceneChild(std::string_view name) { return index_ ? index_->find(name) : nullptr; }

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

        const RuleAttributes r = readRule(e);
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
}
