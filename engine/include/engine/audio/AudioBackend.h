// The one interface behind AudioEngine. The engine owns the id table (state,
// volume, loop, call-backs); a backend only makes or imitates the sound.
//
// Checklist for a backend:
//  - open() may fail; it is called once, lazily, before the first play().
//  - play() either starts the sound and returns true, or returns false with a
//    short reason, which the engine logs with the file name.
//  - stop/pause/resume/setVolume only ever get ids whose play() succeeded and
//    that have not been stopped or reported finished.
//  - update() reports, once, each non-looping sound that has ended by itself;
//    a paused sound does not advance. Nothing is called from another thread.
//  - The destructor stops everything and releases the device.
#pragma once

#include <string>
#include <vector>

namespace engine {

// A sound to start: the asset name as the game gave it and its resolved path.
struct AudioSource {
    std::string name;
    std::string fullPath;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Short name for logs and tests ("mixer", "silent").
    virtual const char* name() const = 0;
    // Prepares the device; false (with a reason) when it cannot be used.
    virtual bool open(std::string& /*error*/) { return true; }
    // Starts `source` under `id`; volume is already clamped to [0, 1].
    virtual bool play(int id, const AudioSource& source, bool loop, float volume,
                      std::string& error) = 0;
    virtual void stop(int id) = 0;
    virtual void pause(int id) = 0;
    virtual void resume(int id) = 0;
    virtual void setVolume(int id, float volume) = 0;
    // Advances by dt seconds; appends the ids that ended by themselves.
    virtual void update(float dt, std::vector<int>& finished) = 0;
};

}  // namespace engine
