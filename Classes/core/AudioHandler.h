// AudioHandler: the one place every screen plays sounds through. The effects
// volume doubles as the effects switch (0.000001 is "off"); the id of the
// current background track is kept so screens can stop, pause or resume it.
//
// Depends on: engine audio (AudioEngine), engine storage (UserDefault), core (GameKeys).
// Main thread.
#pragma once

#include <string>

class AudioHandler {
public:
    static AudioHandler* getInstance();

    // Plays only while the effects volume is above 0.000001; else -1.
    int playEffect(const std::string& file, bool loop);
    // Stores "EffectsVolume" only when the value changes.
    void setEffectsVolume(float v);
    float getEffectsVolume();
    // Stops the current track only when it is playing, then starts the new one.
    int playBgmusic(const std::string& file, float volume, bool loop);
    void setBgmusicvalme(float v);
    float getBgmusicvalme();
    int getBgmusicId();

    // Process-wide state back to its start values (tests).
    static void resetForTesting();

private:
    AudioHandler() = default;
    static float effectsVolume_;
    static int bgMusicId_;
};
