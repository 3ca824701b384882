// GameScene: the level end (fade, hand-over to the next room or the end of the
// game), the mini-game and code-lock windows, dropping an item on the HUD's word, and
// the RoomHost calls of the layers over the room.
#include <algorithm>

#include "core/AudioHandler.h"
#include "core/GameKeys.h"
#include "dialogue/Inputrd.h"
#include "engine/actions/Action.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "hud/mianSceneui.h"
#include "level/GameScene.h"
#include "minigames/gamexiao.h"

using namespace engine;

namespace {
constexpr const char* kTag = "tenrooms";
// The room guide gives a room's own nodes z values up to 4, the fade layer "tex_gug"
// over all the others: the closing message goes above every one of them, or the faded
// room would cover it.
constexpr int kClosingMessageZ = 5;
}  // namespace

void GameScene::vjiesuan(int next, bool clearlist) {
    if (handOverPending_ || gameOver_) {
        // A second level end in the same fade would count the level up twice.
        logLine(LogLevel::Warn, kTag, "level %d: a level end is under way already; ignored",
                level_);
        return;
    }
    handOverPending_ = true;
    bool end = false;
    bool jump = false;
    if (next == 0) {
        if (level_ <= 1) {
            ++level_;
        } else {
            end = true;
        }
    } else {
        level_ = next;
        jump = true;
    }

    Node* tex = sceneChild("tex_gug");
    if (tex) {
        tex->setOpacity(0);
        tex->setVisible(true);
        Director::getInstance()->getEventDispatcher()->resumeEventListenersForTarget(tex);
    }

    if (end) {
        gameOver_ = true;
        hintTimer_ = 0;
        if (UserDefault::getInstance()->getBoolForKey(gamekeys::ismicpalying))
            AudioEngine::stop(AudioHandler::getInstance()->getBgmusicId());
        if (hud_) hud_->diswuplist();
        unscheduleAllCallbacks();
        if (hintBox_ && sceneRoot_) {
            Ref<Node> keep(hintBox_);
            hintBox_->removeFromParentAndCleanup(false);
            sceneRoot_->addChild(hintBox_, kClosingMessageZ);
        }
        if (hintBox_) hintBox_->setVisible(true);
    }

    Ref<Action> done =
        CallFunc::create([this, clearlist, end, jump] { handOver(clearlist, end, jump); });
    if (tex) {
        tex->runAction(Sequence::create(FadeTo::create(0.8f, 255), DelayTime::create(0.68f), done));
    } else {
        // No overlay to fade: keep the same timing.
        runAction(Sequence::create(DelayTime::create(1.48f), done));
    }
}

void GameScene::handOver(bool clearlist, bool end, bool jump) {
    changes_.clearSnapshots();
    timeline_ = nullptr;
    UserDefault::getInstance()->setBoolForKey(gamekeys::levelKey(level_).c_str(), true);
    if (clearlist) {
        if (hud_) hud_->diswuplist();
        items_.clear();
    } else if (hud_) {
        hud_->removexuanzhong();
    }
    handOverPending_ = false;
    if (end) return;

    // Nothing may point into the old room once it is gone.
    Ref<Node> old = sceneRoot_;
    sceneRoot_ = nullptr;
    index_.reset();
    hintBox_ = nullptr;
    hintLabel_ = nullptr;
    miniGame_ = nullptr;
    codeLock_ = nullptr;
    if (old) removeChild(old, true);
    if (hud_) hud_->setguankNum(level_);
    initMyian(jump);
}

void GameScene::tanc(const std::string& name, bool show) {
    Node* arrow = sceneChild("xiangyou_7");
    if (miniGameOpen_ && !codeLockOpen_) {
        if (!miniGame_) return;
        if (show) {
            miniGame_->setVisible(true);
            miniGame_->stopgmListener();
            miniGame_->setnodetouchsp(name);
            miniGame_->gmListener();
            if (arrow) arrow->setVisible(true);
        } else {
            miniGame_->setVisible(false);
            miniGame_->stopgmListener();
            if (getCurrentView() == 0 && arrow) arrow->setVisible(false);
        }
    } else if (!miniGameOpen_ && !codeLockOpen_) {
        Ref<gamexiao> layer = gamexiao::create(level_, name);
        if (!layer) {
            logLine(LogLevel::Warn, kTag, "level %d: the mini-game \"%s\" could not be opened",
                    level_, engine::printable(name).c_str());
            return;
        }
        layer->setAnchorPoint(Vec2(0, 0));
        layer->setRoomHost(this);
        windowHolder()->addChild(layer);
        miniGame_ = layer.get();
        if (arrow) arrow->setVisible(true);
        miniGameOpen_ = true;
    }
}

void GameScene::dismima() {
    bool wasOpen = codeLockOpen_;
    codeLockOpen_ = false;
    if (wasOpen && codeLock_) {
        // The lock calls this from its own confirm handler: it must outlive the call.
        closedLock_ = codeLock_;
        codeLock_->removeFromParent();
    }
    codeLock_ = nullptr;
    if (getCurrentView() == 0) {
        if (Node* arrow = sceneChild("xiangyou_7")) arrow->setVisible(false);
    }
}

void GameScene::removeonewuplist(Sprite* item) {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [item](const Ref<Sprite>& s) { return s.get() == item; });
    if (it != items_.end()) items_.erase(it);
}

bool GameScene::runRule(Node* node, EventType event) {
    Ref<GameScene> keep(this);
    return clickwup(node, event, nullptr);
}

void GameScene::showWindow(const std::string& name, bool show) {
    Ref<GameScene> keep(this);
    tanc(name, show);
}

void GameScene::closeCodeLock() {
    Ref<GameScene> keep(this);
    dismima();
}

void GameScene::removeItem(Sprite* item) {
    Ref<GameScene> keep(this);
    removeonewuplist(item);
}

void GameScene::showInterstitial(bool force) {
    Ref<GameScene> keep(this);
    tcguang(force);
}
