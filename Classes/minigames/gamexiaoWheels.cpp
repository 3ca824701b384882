// gamexiao: the digit wheels "mmnode" of levels 3 and 7. Level 3 reports the
// right number to the level script as "mmcgeng"; level 7 reveals the wheels from
// its box ("lanmiamx", button "mimabtn") and opens the box itself, passing the open box
// "lsmmxzkai" on to the script.
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/stage/Director.h"
#include "minigames/DigitWheels.h"
#include "minigames/gamexiao.h"

using namespace engine;

void gamexiao::checkmima(Node* wheel, float endY) {
    playEffect("button_click.mp3");
    const bool up = swipeStartY_ < endY;
    const int place = digitwheels::placeOf(wheel->getName());
    if (!place) return;
    digitwheels::Turn t = digitwheels::turn(wheelCode_, place, up);
    wheelCode_ = t.code;
    char frame[24];
    std::snprintf(frame, sizeof frame, "mmsz_%d.png", t.digit);
    setFrame(wheel, frame);
}

void gamexiao::digitWheelsEnded(Touch* touch, Node* node) {
    const float endY = touch->getLocation().y;
    if (kind_ == 3) {
        // Every node of "mmnode" turns (or only clicks), then the number is compared.
        checkmima(node, endY);
        if (wheelAnswer_ && wheelCode_ == *wheelAnswer_) {
            passOnAs(node, "mmcgeng");
            closeWindow();
            logLine(LogLevel::Debug, "tenrooms", "zhengque");
        }
        return;
    }
    if (currentName_ == "lanmiamx" && node->getName() == "mimabtn") {
        showWheels();
        return;
    }
    if (currentName_ == "mmnode" && node->isVisible()) {
        checkmima(node, endY);
        if (wheelAnswer_ && wheelCode_ == *wheelAnswer_) openBox();
    }
}

void gamexiao::showWheels() {
    Node* wheels = root_ ? root_->getChildByName("mmnode") : nullptr;
    if (!wheels) {
        logLine(LogLevel::Warn, "tenrooms", "gamexiao: %s has no \"mmnode\"; nothing to show",
                sceneFile().c_str());
        return;
    }
    wheels->setVisible(true);
    // The box's nodes keep their listeners; the wheels get clones of a new one.
    listener_ = EventListenerTouchOneByOne::create();
    listener_->setSwallowTouches(true);
    listener_->onTouchBegan = [this](Touch* t, Event* e) { return TouchBegan(t, e); };
    listener_->onTouchEnded = [this](Touch* t, Event* e) { TouchEnded(t, e); };
    std::vector<Ref<Node>> nodes = touchNodes_;
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    for (const Ref<Node>& n : wheels->getChildren()) {
        nodes.push_back(n);
        dispatcher->addEventListenerWithSceneGraphPriority(listener_->clone(), n.get());
    }
    setTouchNodes(std::move(nodes));
    currentName_ = "mmnode";
}

void gamexiao::openBox() {
    Node* wheels = root_ ? root_->getChildByName("mmnode") : nullptr;
    Node* box = root_ ? root_->getChildByName("lanmiamx") : nullptr;
    if (wheels) {
        wheels->setVisible(false);
        auto* dispatcher = Director::getInstance()->getEventDispatcher();
        for (const Ref<Node>& n : wheels->getChildren())
            dispatcher->removeEventListenersForTarget(n.get());
    }
    if (box) {
        Ref<Node> open = box->getChildByName("lsmmxzkai");
        if (open) open->setVisible(true);
        box->removeChildByName("mimabtn", true);
        if (Node* closed = box->getChildByName("lsmmxz")) closed->setVisible(false);
        // The room's own music box opens too: the script hears the open box once.
        if (open) passOn(open.get());
    }
    logLine(LogLevel::Debug, "tenrooms", "zhengque");
}
