// alsa-lib writes its own error lines to stderr (eight of them when there is no sound
// card) while SDL probes it for a device. The game already says in one line that it
// fell back to silent playback, so those lines are noise there. While an AlsaErrors
// exists, alsa-lib's error handler keeps its lines instead of writing them; the owner
// decides: release() writes them to stderr as alsa-lib would have (the device opened:
// they may matter), drop() hands them to the debug log (the fall-back line says it all).
// alsa-lib is looked up at run time (it is SDL's to load), so nothing links it; without
// it there is nothing to silence.
// Depends on: base (Log), the dynamic loader. Main thread; alsa-lib may call the handler
// from SDL's audio thread too, so the kept lines are guarded.
#pragma once

#include <string>
#include <vector>

namespace engine {

class AlsaErrors {
public:
    // Installs the keeping handler when alsa-lib can be loaded.
    AlsaErrors();
    // Puts alsa-lib's own handler back; lines still kept are released.
    ~AlsaErrors();
    AlsaErrors(const AlsaErrors&) = delete;
    AlsaErrors& operator=(const AlsaErrors&) = delete;

    // Puts alsa-lib's own handler back and writes the kept lines to stderr.
    void release();
    // Puts alsa-lib's own handler back and sends the kept lines to the debug log; returns
    // how many there were.
    size_t drop();

    // The lines kept so far (for tests).
    std::vector<std::string> lines() const;

private:
    std::vector<std::string> stop();
    void* lib_ = nullptr;
    bool installed_ = false;
};

}  // namespace engine
