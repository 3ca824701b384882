// gamexiao: level 9's "shuihezi". Stage one fills the gauge "daoshucp" while a
// finger holds the source (and the level script allows it); stage two deals the
// ten tiles "xiay_%d" a wrong pattern and cycles them on taps; once they show the
// level's pattern they glow and go, by themselves or at the next tap.
#include <cstdio>
#include <cstdlib>

#include "core/AudioHandler.h"
#include "engine/actions/Action.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "minigames/WaterGauge.h"
#include "minigames/gamexiao.h"

using namespace engine;

namespace {

constexpr const char* kTag = "tenrooms";
constexpr const char* kFull = "chengg_9";
constexpr const char* kRight = "xycngg_9";
// A right pattern glows at once and the board goes by itself after this long; a tap
// takes it sooner.
constexpr float kRightShown = 1.2f;
constexpr int kFinishTag = 9901;
constexpr Color3B kRightGlow{160, 255, 140};

// Tiles count from 1. The buffer just fits "xiay_" with a ten-digit number and the terminator.
std::string tileName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "xiay_%d", i);
    return name;
}

// Differs from tileName only by ".png", but means something else: "xiay_3" is the tile at place 3,
// "xiay_3.png" the picture of symbol 3.
std::string symbolFrame(int v) {
    char frame[16];
    std::snprintf(frame, sizeof frame, "xiay_%d.png", v);
    return frame;
}

}  // namespace

Node* gamexiao::waterGame() const { return root_ ? root_->getChildByName("shuihezi") : nullptr; }

void gamexiao::waterGaugeBegan(Node*) {
    Node* game = waterGame();
    Node* source = game ? game->getChildByName("shuihesui") : nullptr;
    // Once the gauge is full the source bears kFull, so this lookup fails and the water cannot
    // start again.
    if (!source) return;
    // The level script says whether the water may run yet, at every touch-down.
    if (!passOn(source)) return;
    // A paused loop is resumed, so a second hold does not start another copy of the sound.
    if (AudioEngine::getState(waterSoundId_) == AudioState::PAUSED)
        AudioEngine::resume(waterSoundId_);
    else
        waterSoundId_ = AudioHandler::getInstance()->playEffect("liushui_eff.mp3", true);
    scheduleUpdate();
}

void gamexiao::stopWater() {
    unscheduleUpdate();
    AudioEngine::pause(waterSoundId_);
}

void gamexiao::update(float) {
    Node* game = waterGame();
    Node* gauge = game ? game->getChildByName("daoshucp") : nullptr;
    Node* level = gauge ? gauge->getChildByName("dshuirq_9") : nullptr;
    if (!level) {
        logLine(LogLevel::Warn, kTag,
                "gamexiao: %s has no \"shuihezi/daoshucp/dshuirq_9\"; the gauge cannot fill",
                sceneFile().c_str());
        unscheduleUpdate();
        return;
    }
    const Size size = gauge->getContentSize();
    watergauge::Fill fill = watergauge::fillStep(size.height, level->getContentSize().height);
    if (!fill.full) {
        gauge->setContentSize(Size(size.width, fill.height));
        return;
    }
    stopWater();
    if (Node* source = game->getChildByName("shuihesui")) source->setName(kFull);
    gauge->setName(kFull);
}

void gamexiao::waterGaugeEnded(Node* node) {
    Node* game = waterGame();
    if (!game) return;
    const std::string& name = node->getName();
    if (name == kFull) {
        startTilePattern(game, node);
    } else if (name == kRight) {
        finishTilePattern();
    } else if (name.compare(0, 4, "xiay") == 0 && node->isVisible()) {
        const int i = watergauge::tileIndex(name);
        if (!i) return;
        currentPattern_[i] = watergauge::nextSymbol(currentPattern_[i]);
        setFrame(node, symbolFrame(currentPattern_[i]));
        if (!watergauge::matches(currentPattern_, targetPattern_)) return;
        showTilesRight(game);
    }
}

void gamexiao::showTilesRight(Node* game) {
    for (int t = 1; t <= watergauge::kTiles; ++t) {
        Node* tile = game->getChildByName(tileName(t));
        if (!tile) continue;
        tile->setName(kRight);
        tile->setColor(kRightGlow);
        tile->runAction(RepeatForever::create(
            Sequence::create(FadeTo::create(0.3f, 160), FadeTo::create(0.3f, 255))));
    }
    playEffect("button_click.mp3");
    // The layer runs the wait: it outlives its board, and the action keeps it alive.
    Ref<Action> finish = Sequence::create(DelayTime::create(kRightShown),
                                          CallFunc::create([this] { finishTilePattern(); }));
    finish->setTag(kFinishTag);
    runAction(finish);
}

void gamexiao::finishTilePattern() {
    if (Action* pending = getActionByTag(kFinishTag)) stopAction(pending);
    Node* game = waterGame();
    if (!game || !game->getChildByName(kRight)) return;
    game->removeChildByName("zdmmsk", true);
    for (int i = 0; i < watergauge::kTiles; ++i) game->removeChildByName(kRight, true);
    playEffect("clickwup_tex.mp3");
}

void gamexiao::startTilePattern(Node* game, Node* tapped) {
    // The tapped node goes first, so the lookup by name below finds its partner, source or gauge.
    game->removeChild(tapped, true);
    game->removeChildByName(kFull, true);
    if (Node* n = game->getChildByName("shguan")) n->setVisible(false);
    if (Node* n = game->getChildByName("jhkai")) n->setVisible(true);
    if (Node* n = game->getChildByName("zdmmsk")) n->setVisible(true);
    // The patterns are indexed by tile number from 1, the level's list from 0: tile 1 takes
    // element 0. Without a list every target is 0.
    for (int i = 1; i <= watergauge::kTiles; ++i)
        targetPattern_[i] = tilePattern_ ? (*tilePattern_)[size_t(i - 1)] : 0;
    currentPattern_ = watergauge::dealPattern(targetPattern_, lrand48);
    for (int i = 1; i <= watergauge::kTiles; ++i) {
        Node* tile = game->getChildByName(tileName(i));
        if (!tile) continue;
        tile->setVisible(true);
        setFrame(tile, symbolFrame(currentPattern_[i]));
    }
}
