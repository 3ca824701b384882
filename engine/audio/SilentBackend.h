// A backend that plays nothing but keeps time: a non-looping sound ends after the
// length read from its file (as long as the mixer plays it; 1 s when unreadable),
// advanced only by update(dt) while it is not paused. Used headless and in tests.
// Depends on the file service and AudioLength.
#pragma once

#include <map>
#include <unordered_map>

#include "engine/audio/AudioBackend.h"

namespace engine {

class SilentBackend : public AudioBackend {
public:
    // Length used when a file's own length cannot be read.
    static constexpr double kFallbackSeconds = 1.0;

    const char* name() const override { return "silent"; }
    bool play(int id, const AudioSource& source, bool loop, float volume,
              std::string& error) override;
    void stop(int id) override;
    void pause(int id) override;
    void resume(int id) override;
    void setVolume(int, float) override {}
    void update(float dt, std::vector<int>& finished) override;

private:
    struct Voice {
        double length = 0;
        double elapsed = 0;
        bool loop = false;
        bool paused = false;
    };
    std::map<int, Voice> voices_;
    std::unordered_map<std::string, double> lengths_;  // by full path
};

}  // namespace engine
