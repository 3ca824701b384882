/*
 * Builds the per-room unlock keys, fills a new store with its defaults and passes the saved
 * effects volume to AudioHandler. On a new store writeFirstRunDefaults has to run before
 * applySavedSoundSettings, since it puts the 1.0 there that the latter reads.
 */
#include "core/GameKeys.h"

#include <cstdio>

#include "core/AudioHandler.h"
#include "engine/storage/UserDefault.h"

namespace gamekeys {

std::string levelKey(int level) {
    char buf[16];
    // Level 10 gives "lv10"; even the longest int needs only 14 of the 16 bytes, terminator
    // included.
    std::snprintf(buf, sizeof buf, "lv%d", level);
    return buf;
}

}  // namespace gamekeys

void writeFirstRunDefaults() {
    auto* store = engine::UserDefault::getInstance();
    if (store->getBoolForKey(gamekeys::isExisted, false)) return;
    // Only missing keys get their defaults: a store whose "isExisted" was lost or damaged
    // still holds the player's unlocked rooms and settings, and they stand.
    auto missing = [store](const char* key) { return !store->hasKey(key); };
    for (int n = 1; n <= gamekeys::kLevelCount; ++n) {
        std::string key = gamekeys::levelKey(n);
        // Only room 1 starts unlocked: lv1 is true, lv2 to lv10 are false.
        if (missing(key.c_str())) store->setBoolForKey(key.c_str(), n == 1);
    }
    if (missing(gamekeys::yuyan)) store->setStringForKey(gamekeys::yuyan, "moren");
    if (missing(gamekeys::isguanggao)) store->setBoolForKey(gamekeys::isguanggao, true);
    if (missing(gamekeys::oepnzhuy)) store->setBoolForKey(gamekeys::oepnzhuy, false);
    if (missing(gamekeys::EffectsVolume)) store->setFloatForKey(gamekeys::EffectsVolume, 1.0f);
    if (missing(gamekeys::ismicpalying)) store->setBoolForKey(gamekeys::ismicpalying, true);
    if (missing(gamekeys::beijiyuyan)) store->setStringForKey(gamekeys::beijiyuyan, "");
    // Set after all the defaults, so a run cut short before this is repeated and fills in the keys
    // still missing.
    store->setBoolForKey(gamekeys::isExisted, true);
    store->flush();
}

void applySavedSoundSettings() {
    auto* store = engine::UserDefault::getInstance();
    AudioHandler::getInstance()->setEffectsVolume(store->getFloatForKey(gamekeys::EffectsVolume));
}
