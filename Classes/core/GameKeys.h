// Every key the game keeps in the key-value store, in one place. Screens use
// these names, never their own string literals.
//
// Depends on: engine storage (UserDefault), core (AudioHandler). Main thread.
#pragma once

#include <string>

namespace gamekeys {

inline constexpr const char* isExisted = "isExisted";          // bool: first-run defaults written
inline constexpr const char* yuyan = "yuyan";                  // string: CN, EN, JP, TW or moren
inline constexpr const char* beijiyuyan = "beijiyuyan";        // string: device language last seen
inline constexpr const char* isguanggao = "isguanggao";        // bool: ads enabled
inline constexpr const char* oepnzhuy = "oepnzhuy";            // bool: review page was opened
inline constexpr const char* EffectsVolume = "EffectsVolume";  // float: effects volume (on/off)
// float: music volume (unused by screens)
inline constexpr const char* bgmicVolume = "bgmicVolume";
inline constexpr const char* ismicpalying = "ismicpalying";  // bool: background music on
inline constexpr const char* islongload = "islongload";  // bool: skeleton data loaded this process

inline constexpr int kLevelCount = 10;

// "lv%d": level n unlocked.
std::string levelKey(int level);

}  // namespace gamekeys

// Writes the first-run defaults unless "isExisted" says they are there; only keys the
// store lacks get theirs, so a lost or damaged "isExisted" resets no progress.
// Run by every construction of the start screen (and by the desktop's --level).
void writeFirstRunDefaults();

// The stored "EffectsVolume" becomes the effects volume, as the start screen
// does at start-up (a room opened directly takes the same path).
void applySavedSoundSettings();
