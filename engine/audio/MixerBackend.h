// The desktop backend: SDL_mixer, every sound a decoded chunk on its own channel
// (one looping track plus short effects is all the game plays). Chunks are cached
// per file for the life of the backend. Channel ends are polled in update() on the
// main thread, never taken from the mixer's audio-thread call-back.
// Depends on SDL2, SDL_mixer and the file service.
#pragma once

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "engine/audio/AudioBackend.h"

struct Mix_Chunk;

namespace engine {

class MixerBackend : public AudioBackend {
public:
    static constexpr int kInitialChannels = 32;
    static constexpr int kMaxChannels = 256;

    MixerBackend() = default;
    ~MixerBackend() override;

    const char* name() const override { return "mixer"; }
    bool open(std::string& error) override;
    bool play(int id, const AudioSource& source, bool loop, float volume,
              std::string& error) override;
    void stop(int id) override;
    void pause(int id) override;
    void resume(int id) override;
    void setVolume(int id, float volume) override;
    void update(float dt, std::vector<int>& finished) override;

private:
    Mix_Chunk* load(const AudioSource& source, std::string& error);
    int freeChannel();
    void close();

    bool open_ = false;
    // A channel stays ours until update() has seen it end, so that a channel
    // that ended between two frames is never handed to another id unnoticed.
    std::vector<int> channelOwner_;                       // id per channel, -1 when free
    std::map<int, int> channelOf_;                        // id -> channel
    std::unordered_map<std::string, Mix_Chunk*> chunks_;  // by full path
};

}  // namespace engine
