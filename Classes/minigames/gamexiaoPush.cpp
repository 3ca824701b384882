// gamexiao: level 10's tandem push puzzle. "xiaoh" is dragged and released, the
// step is pushpuzzle::push; the start button "mmgname" saves the pieces' places and
// becomes the check button "checkcgm" (its own picture), which resets them or, once
// solved, shows "zqanhao_1". Both buttons also pass their tap on, so the level script
// can say what they did. Mom's card "canye" stays: it shows the rule. Every other
// node's tap goes to the level script.
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "minigames/PushPuzzle.h"
#include "minigames/gamexiao.h"

using namespace engine;

namespace {
constexpr const char* kTag = "tenrooms";
}

void gamexiao::pushPuzzleBegan(Touch* touch, Node* node) {
    if (won_) return;
    hold(touch, node);
    dragStart_ = node->getPosition();
    setFrame(node, "honghaozi.png");
}

// The piece follows the finger without any bounds here; whether the drop counts is decided on
// release.
void gamexiao::pushPuzzleMoved(Touch* touch, Node* node) {
    if (won_) return;
    moved_ = true;
    node->setPosition(node->getPosition() + touch->getDelta());
    node->setLocalZOrder(1);
}

void gamexiao::pushPuzzleEnded(Node* node) {
    Node* game = root_ ? root_->getChildByName(currentName_) : nullptr;
    const std::string name = node->getName();
    logLine(LogLevel::Debug, kTag, "name\xef\xbc\x9a%s", printable(name).c_str());
    if (!game) {
        passOn(node);
        return;
    }
    if (name == "xiaoh") {
        pushStep(game, node);
    } else if (name == "mmgname") {
        playEffect("clickwup_tex.mp3");
        passOn(node);
        node->setName("checkcgm");
        setFrame(node, "checkcgm10.png");
        Node* xiaoh = game->getChildByName("xiaoh");
        Node* hmam = game->getChildByName("hmam");
        if (xiaoh) savedPositions_[0] = xiaoh->getPosition();
        if (hmam) savedPositions_[1] = hmam->getPosition();
    } else if (name == "checkcgm") {
        if (won_) {
            playEffect("clickwup_tex.mp3");
            if (Node* sign = game->getChildByName("zqanhao_1")) sign->setVisible(true);
            node->setName("checkcgmlala");
        } else {
            if (Node* xiaoh = game->getChildByName("xiaoh")) xiaoh->setPosition(savedPositions_[0]);
            if (Node* hmam = game->getChildByName("hmam")) hmam->setPosition(savedPositions_[1]);
            passOn(node);
        }
    } else {
        passOn(node);
    }
}

void gamexiao::pushPuzzleDropped(Node* xiaoh) {
    xiaoh->setPosition(dragStart_);
    // Its frame as a release there would leave it: on "hmam"'s cell or not.
    Node* game = xiaoh->getParent();
    Node* hmam = game ? game->getChildByName("hmam") : nullptr;
    const bool onHmam =
        hmam && pushpuzzle::inCell(dragStart_, pushpuzzle::gridStep(xiaoh->getContentSize()),
                                   hmam->getPosition());
    setFrame(xiaoh, onHmam ? "hhxiao.png" : "honghaozi.png");
}

// Copies positions, sizes and scales into a Move, lets pushpuzzle::push decide, then applies the
// Result to the nodes.
void gamexiao::pushStep(Node* game, Node* xiaoh) {
    Node* area = game->getChildByName("zmamd");
    Node* hmam = game->getChildByName("hmam");
    Node* goal = game->getChildByName("ggyouxi");
    if (!area || !hmam || !goal) {
        logLine(
            LogLevel::Warn, kTag,
            "gamexiao: %s: \"%s\" lacks \"zmamd\", \"hmam\" or \"ggyouxi\"; the piece goes back",
            sceneFile().c_str(), printable(currentName_).c_str());
        xiaoh->setPosition(dragStart_);
        return;
    }
    // Back to the plain frame first; "hhxiao.png" is set again at the end only if this step leaves
    // the piece on "hmam".
    setFrame(xiaoh, "honghaozi.png");
    pushpuzzle::Move m;
    m.dropped = xiaoh->getPosition();
    m.dragStart = dragStart_;
    m.hmam = hmam->getPosition();
    m.piece = xiaoh->getContentSize();
    m.area = {area->getPosition(), area->getContentSize(), area->getScaleX(), area->getScaleY()};
    m.goal = goal->getPosition();
    const pushpuzzle::Result r = pushpuzzle::push(m);

    // Taken from the places before the step: "hmam" at x 300 and a drag from x 240 log 60. Only
    // the log uses it.
    const float offset = m.hmam.x - m.dragStart.x;
    logLine(LogLevel::Debug, kTag, r.stacked ? "chaziccgong%f" : "chazi%f", double(offset));
    logLine(LogLevel::Debug, kTag, r.stacked ? "_isctou" : "!_isctou!_isctou");
    hmam->setPosition(r.hmam);
    if (r.solved) {
        playEffect("clickwup_tex.mp3");
        // Holds a reference so the piece outlives its removal until this block returns.
        Ref<Node> keep(xiaoh);
        game->removeChild(xiaoh, true);
        game->removeChild(hmam, true);
        // Stops further drags and turns the next tap on "checkcgm" from a reset into the reveal;
        // the reset would find no pieces now.
        won_ = true;
        if (Node* check = game->getChildByName("checkcgm")) setFrame(check, "checkcgm.png");
        logLine(LogLevel::Debug, kTag, "sueess");
        return;
    }
    xiaoh->setPosition(r.xiaoh);
    if (r.onHmam) setFrame(xiaoh, "hhxiao.png");
}
