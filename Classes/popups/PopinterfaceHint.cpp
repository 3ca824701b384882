// Popinterface: the hint chain. Hint offer (3) -> review request (1, until the
// review page has been opened once, and only where the host has a store to rate
// in) -> video offer (2, while ads are on) -> hint page (5). When no video can be
// played the hint is shown at once.
#include <cstdio>

#include "core/AudioHandler.h"
#include "core/ControllerBridage.h"
#include "core/GameKeys.h"
#include "core/LocalUtil.h"
#include "engine/base/Log.h"
#include "engine/platform/HostUrl.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/ImageView.h"
#include "popups/Popinterface.h"

using namespace engine;
using engine::ui::ImageView;
using engine::ui::ListView;
using engine::ui::TextureResType;
using engine::ui::Widget;

namespace {

bool storedBool(const char* key) { return UserDefault::getInstance()->getBoolForKey(key, false); }

}  // namespace

void Popinterface::hintButton() {
    // Without a store nothing can be rated: the chain goes on as it does once rated.
    if (!storedBool(gamekeys::oepnzhuy) && LocalUtil::getInstance()->hasStore()) {
        unregisterTouchListener();
        Listener(1);
    } else if (storedBool(gamekeys::isguanggao)) {
        // Right after a video that was not watched the HUD refuses for a while.
        HintGate* owner = hintGate();
        if (!owner || owner->getkeydakaitis()) Listener(2);
    } else {
        stctishi(false);
    }
}

void Popinterface::reviewButton() {
    ControllerBridage* bridge = ControllerBridage::getInstance();
    bool opened = engine::openURL(bridge->geturl("gamereview"));
    UserDefault::getInstance()->setBoolForKey(gamekeys::oepnzhuy, opened);
    if (storedBool(gamekeys::isguanggao))
        Listener(2);
    else if (opened)
        stctishi(false);
    else
        close();
}

void Popinterface::videoCheck() {
    ENGINE_LOG("lianwang");
    ControllerBridage* bridge = ControllerBridage::getInstance();
    if (!bridge->isVideoReady() || !storedBool(gamekeys::isguanggao)) {
        bridge->requestRewardedVideo();  // for next time
        stctishi(false);
    }
}

void Popinterface::videoButton() {
    ControllerBridage* bridge = ControllerBridage::getInstance();
    bridge->showVideo(this);
    // A host that could not start the video will never answer: don't leave
    // the player waiting for a hint that cannot come.
    if (and_Gametanc != this) {
        ENGINE_WARN(
            "Popinterface: the rewarded video did not start; the hint of level %d is "
            "shown at once",
            level_);
        stctishi(false);
    }
}

void Popinterface::onRestoreFinished(bool watched) {
    if (closed_ || !getParent()) {
        ENGINE_LOG("Popinterface: video result %d for a closed pop-up; ignored", watched ? 1 : 0);
        return;
    }
    ControllerBridage::getInstance()->forgetVideoReceiver(this);  // one result per video
    if (watched) {
        if (getKind() != 5) stctishi(false);
        return;
    }
    Ref<Popinterface> keep(this);
    if (HintGate* owner = hintGate())
        owner->setkeydakaitis(false);
    else
        ENGINE_WARN("Popinterface: not on the HUD; the hint button is not held back");
    close();
}

void Popinterface::stctishi(bool) {
    char frame[64];
    std::snprintf(frame, sizeof frame, "guangkatis%d.png", level_);
    // The earlier kind's listeners go, so the backdrop and close button keep one each and
    // the hidden hint button takes no taps.
    unregisterTouchListener();
    Listener(5);

    if (!hintList_) return;                      // logged at init
    if (!hintList_->getItems().empty()) return;  // the page is already there
    auto* frames = SpriteFrameCache::getInstance();
    bool loaded = frames->addSpriteFramesWithFile("guankatis.plist", "guankatis.pvr.ccz");
    if (!frames->hasSpriteFrame(frame)) {
        if (loaded)
            ENGINE_WARN(
                "Popinterface: guankatis.plist has no frame %s; the hint page shows no "
                "picture",
                frame);
        else
            ENGINE_WARN(
                "Popinterface: guankatis.plist could not be loaded; the hint page of "
                "level %d shows no picture",
                level_);
        return;
    }
    Ref<ImageView> picture = ImageView::create(frame, TextureResType::PLIST);
    picture->setAnchorPoint(Vec2(0, 1));
    // A picture wider than the page is shown whole, scaled down to its width.
    const Size& page = hintList_->getContentSize();
    Size s = picture->getContentSize();
    if (s.width > page.width && s.width > 0)
        picture->setContentSize(Size(page.width, s.height * page.width / s.width));
    hintList_->pushBackCustomItem(picture);
}

void Popinterface::selectedItemEvent(Widget* sender, ListView::EventType type) {
    auto* list = dynamic_cast<ListView*>(sender);
    long index = list ? list->getCurSelectedIndex() : -1;
    if (type == ListView::EventType::ON_SELECTED_ITEM_START) {
        ENGINE_LOG("select child start index = %ld", index);
    } else if (type == ListView::EventType::ON_SELECTED_ITEM_END) {
        AudioHandler::getInstance()->playEffect("button_click.mp3", false);
        ENGINE_LOG("select child end index = %ld", index);
    }
}
