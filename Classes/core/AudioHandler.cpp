/*
 * Plays effects and one background track through AudioEngine, keeping the effects volume and the
 * track's id in static fields. The effects volume starts at 0, so playEffect is silent until
 * setEffectsVolume raises it.
 */
#include "core/AudioHandler.h"

#include "core/GameKeys.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/storage/UserDefault.h"

using engine::AudioEngine;

float AudioHandler::effectsVolume_ = 0.0f;
int AudioHandler::bgMusicId_ = 0;

AudioHandler* AudioHandler::getInstance() {
    static AudioHandler* instance = new AudioHandler();
    return instance;
}

int AudioHandler::playEffect(const std::string& file, bool loop) {
    // Single precision on both sides: the "off" value 0.000001 must stay silent.
    if (effectsVolume_ > 0.000001f) return AudioEngine::play2d(file, loop, effectsVolume_);
    return AudioEngine::INVALID_AUDIO_ID;
}

void AudioHandler::setEffectsVolume(float v) {
    // The comparison is with the volume in memory, not the stored one: setting 0 right after start
    // writes nothing, while setting 1 does.
    if (v == effectsVolume_) return;
    engine::UserDefault::getInstance()->setFloatForKey(gamekeys::EffectsVolume, v);
    effectsVolume_ = v;
}

float AudioHandler::getEffectsVolume() { return effectsVolume_; }

int AudioHandler::playBgmusic(const std::string& file, float volume, bool loop) {
    // A paused track is left alone and forgotten.
    if (AudioEngine::getState(bgMusicId_) == engine::AudioState::PLAYING)
        AudioEngine::stop(bgMusicId_);
    // The old id is overwritten here, so later volume calls reach only the new track.
    bgMusicId_ = AudioEngine::play2d(file, loop, volume);
    return bgMusicId_;
}

void AudioHandler::setBgmusicvalme(float v) {
    // The value is stored and applied to the current track; playBgmusic uses its own volume
    // argument and does not read it back.
    engine::UserDefault::getInstance()->setFloatForKey(gamekeys::bgmicVolume, v);
    AudioEngine::setVolume(bgMusicId_, v);
}

float AudioHandler::getBgmusicvalme() { return AudioEngine::getVolume(bgMusicId_); }

int AudioHandler::getBgmusicId() {
    engine::logLine(engine::LogLevel::Debug, "tenrooms", "_BgsicID=%d", bgMusicId_);
    return bgMusicId_;
}

void AudioHandler::resetForTesting() {
    effectsVolume_ = 0.0f;
    bgMusicId_ = 0;
}
