// The game's side of the host activity for the device language: what the
// device is set to, whether that is traditional Chinese, and telling the host
// which language the player picked. A missing host method falls back to ""
// or false (the start screen then keeps its default, "moren"). Also whether
// the host has an app store to rate the game in.
//
// Depends on: engine platform (HostCall), core (HostMethod). Main thread.
#pragma once

#include <string>

class LocalUtil {
public:
    // The single instance, made on first use; it lives until the process ends.
    static LocalUtil* getInstance();

    // "getyuyan": the device language, its first two characters the ISO 639-1
    // code ("zh_CN", "ja_JP"); "" when the host cannot say.
    std::string getCurrentLanguage();
    // "getisfantChinese": the device is set to traditional Chinese.
    bool getIsTaiwanChinese();
    // "setyuyan": tells the host the code the player picked ("CN", "EN", "JP", "TW").
    void setCurrentLanguage(const std::string& code);
    // "hasStore": the host has an app store where the game can be rated. A host
    // without the method answers by its kind: the phone's has its store, the
    // desktop and any other host none.
    bool hasStore();

private:
    LocalUtil() = default;
    static LocalUtil* _instance;
};
