/*
 * Simulates playback with a clock per sound. play() looks up the length in lengths_, reading the
 * file on first use, and starts a Voice at zero; update() moves the voices on and reports those
 * that have run out, while stop() removes one without a report.
 */
#include "audio/SilentBackend.h"

#include <cmath>

#include "engine/audio/AudioLength.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"

namespace engine {

bool SilentBackend::play(int id, const AudioSource& source, bool loop, float, std::string& error) {
    auto known = lengths_.find(source.fullPath);
    if (known == lengths_.end()) {
        std::optional<std::string> bytes = FileUtils::getInstance()->getContents(source.name);
        if (!bytes) {
            error = "cannot read the file";
            return false;
        }
        std::string why;
        std::optional<double> length = readAudioLength(*bytes, &why);
        if (!length) {
            ENGINE_WARN("audio: %s: cannot read its length (%s); assuming %.0f s",
                        printable(source.name).c_str(), why.c_str(), kFallbackSeconds);
            length = kFallbackSeconds;
        }
        // The fallback length is cached too, so the warning comes once per file. A file that could
        // not be read at all is not cached and is tried again on the next play().
        known = lengths_.emplace(source.fullPath, *length).first;
    }
    // Playing an id that is still active replaces its voice and starts from zero, unpaused.
    voices_[id] = Voice{known->second, 0.0, loop, false};
    return true;
}

void SilentBackend::stop(int id) { voices_.erase(id); }

void SilentBackend::pause(int id) {
    if (auto it = voices_.find(id); it != voices_.end()) it->second.paused = true;
}

void SilentBackend::resume(int id) {
    if (auto it = voices_.find(id); it != voices_.end()) it->second.paused = false;
}

void SilentBackend::update(float dt, std::vector<int>& finished) {
    // Written as !(dt > 0) so that NaN is turned away along with zero and negative steps; an
    // infinite step would end every running sound at once.
    if (!(dt > 0) || !std::isfinite(dt)) return;
    for (auto it = voices_.begin(); it != voices_.end();) {
        Voice& v = it->second;
        // A looping voice gathers no time and so ends only through stop().
        if (!v.paused && !v.loop) {
            v.elapsed += dt;
            // A hair of slack so that frame steps that add up to the length end it.
            if (v.elapsed >= v.length - 1e-6) {
                finished.push_back(it->first);
                it = voices_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

}  // namespace engine
