#include "core/GameKeys.h"

#include <cstdio>

#include "core/AudioHandler.h"
#include "engine/storage/UserDefault.h"

namespace gamekeys {

std::string levelKey(int level) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "lv%d", level);
    return buf;
}

}  // namespace gamekeys

void writeFirstRunDefaults() {
    auto* store = engine::UserDefault::getInstance();
    if (store->getBoolForKey(gamekeys::isExisted, false)) return;
    for (int n = 1; n <= gamekeys::kLevelCount; ++n)
        store->setBoolForKey(gamekeys::levelKey(n).c_str(), n == 1);
    store->setStringForKey(gamekeys::yuyan, "moren");
    store->setBoolForKey(gamekeys::isguanggao, true);
    store->setBoolForKey(gamekeys::oepnzhuy, false);
    store->setFloatForKey(gamekeys::EffectsVolume, 1.0f);
    store->setBoolForKey(gamekeys::ismicpalying, true);
    store->setStringForKey(gamekeys::beijiyuyan, "");
    store->setBoolForKey(gamekeys::isExisted, true);
    store->flush();
}

void applySavedSoundSettings() {
    auto* store = engine::UserDefault::getInstance();
    AudioHandler::getInstance()->setEffectsVolume(store->getFloatForKey(gamekeys::EffectsVolume));
}
