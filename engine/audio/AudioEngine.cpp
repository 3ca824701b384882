/*
 * Plays sounds through a replaceable backend and tracks each live one by an integer id. play2d
 * resolves the file, opens the backend on first use and records a Sound once the backend has
 * accepted it; the other calls look the id up and quietly do nothing, or return a neutral value,
 * when it is no longer live. update, driven by a director frame hook, collects the ids the backend
 * reports as finished, retires them and runs their callbacks. All of this shares one EngineState
 * without a lock.
 */
#include "engine/audio/AudioEngine.h"

#include <climits>
#include <map>
#include <unordered_set>
#include <utility>

#include "audio/MixerBackend.h"
#include "audio/SilentBackend.h"
#include "engine/audio/AudioBackend.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/stage/Director.h"

namespace engine {
namespace {

// What the engine remembers about a live sound, so queries are answered without asking the
// backend. file is the name the caller gave, not the resolved path.
struct Sound {
    std::string file;
    bool loop = false;
    float volume = 1.0f;
    AudioState state = AudioState::PLAYING;
    AudioEngine::FinishCallback onFinish;
};

// A sound is in the map only after ensureOpen and a successful play, so a live id implies that
// backend is set. That is why stop, pause and the like use it without a null check.
struct EngineState {
    std::unique_ptr<AudioBackend> backend;  // created lazily (mixer) when none was chosen
    bool opened = false;
    std::map<int, Sound> sounds;               // live ids, in order of creation
    int nextId = 1;                            // 0 is the game's "no track yet", never a real sound
    std::unordered_set<std::string> reported;  // files whose failure was logged
};

// Never destroyed: nothing may touch the audio device while the process exits
// (SDL may be gone by then). end() is the orderly shutdown.
EngineState& st() {
    static EngineState* s = new EngineState;
    return *s;
}

// Creates the default backend but does not open it; opening is left to ensureOpen.
AudioBackend& backend(EngineState& s) {
    if (!s.backend) s.backend = std::make_unique<MixerBackend>();
    return *s.backend;
}

void ensureOpen(EngineState& s) {
    if (s.opened) return;
    // Sounds finish on the director's clock, so headless runs stay frame-exact.
    static bool onClock = false;
    // Guards the hook separately from opened, because setBackend clears opened. Without it each
    // change of backend would add another hook, and update would run several times a frame.
    if (!onClock) {
        onClock = true;
        Director::getInstance()->addFrameHook([](float dt) { AudioEngine::update(dt); });
    }
    std::string error;
    if (!backend(s).open(error)) {
        ENGINE_WARN("audio: %s backend unavailable (%s); falling back to silent playback",
                    s.backend->name(), error.c_str());
        s.backend = std::make_unique<SilentBackend>();
        s.backend->open(error);
    }
    s.opened = true;
}

// Keyed by file alone: once one failure of a file is logged, later ones stay quiet even when the
// reason differs.
void reportOnce(EngineState& s, const std::string& file, const std::string& why) {
    if (s.reported.insert(file).second)
        ENGINE_WARN("audio: cannot play \"%s\": %s", printable(file).c_str(),
                    printable(why).c_str());
}

float clampVolume(float v) {
    // Written as a negated test because every comparison with NaN is false, so NaN lands here,
    // whereas v <= 0 would let it through.
    if (!(v > 0.0f)) return 0.0f;  // also NaN
    return v > 1.0f ? 1.0f : v;
}

Sound* find(int id) {
    auto& sounds = st().sounds;
    auto it = sounds.find(id);
    return it == sounds.end() ? nullptr : &it->second;
}

}  // namespace

int AudioEngine::play2d(const std::string& file, bool loop, float volume) {
    EngineState& s = st();
    // Checked before the id is used, so the increment further down cannot overflow.
    if (s.nextId == INT_MAX) {
        reportOnce(s, file, "no audio ids left");
        return INVALID_AUDIO_ID;
    }
    // Resolving comes before ensureOpen, so a missing file does not cause the audio device to be
    // opened.
    std::string fullPath = FileUtils::getInstance()->fullPathForFilename(file);
    if (fullPath.empty()) {
        reportOnce(s, file, "file not found");
        return INVALID_AUDIO_ID;
    }
    ensureOpen(s);
    float v = clampVolume(volume);
    int id = s.nextId;
    std::string error;
    if (!s.backend->play(id, AudioSource{file, fullPath}, loop, v, error)) {
        reportOnce(s, file, error);
        return INVALID_AUDIO_ID;
    }
    // The id is used up only on success; after a failed play the next call tries the same number
    // again. Ids are not reset when the backend changes, so a stale one cannot refer to a newer
    // sound.
    ++s.nextId;
    s.sounds.emplace(id, Sound{file, loop, v, AudioState::PLAYING, {}});
    return id;
}

// Drops the sound together with its finish callback, which is not called; callbacks run only for
// sounds that update retires.
void AudioEngine::stop(int id) {
    EngineState& s = st();
    auto it = s.sounds.find(id);
    if (it == s.sounds.end()) return;
    s.backend->stop(id);
    s.sounds.erase(it);
}

// The state test keeps a second pause from reaching the backend; resume mirrors it and acts only
// on paused sounds.
void AudioEngine::pause(int id) {
    Sound* snd = find(id);
    if (!snd || snd->state != AudioState::PLAYING) return;
    st().backend->pause(id);
    snd->state = AudioState::PAUSED;
}

void AudioEngine::resume(int id) {
    Sound* snd = find(id);
    if (!snd || snd->state != AudioState::PAUSED) return;
    st().backend->resume(id);
    snd->state = AudioState::PLAYING;
}

// ERROR_STATE is the answer for any id that is not live, including sounds that have finished or
// been stopped.
AudioState AudioEngine::getState(int id) {
    Sound* snd = find(id);
    return snd ? snd->state : AudioState::ERROR_STATE;
}

void AudioEngine::setVolume(int id, float volume) {
    Sound* snd = find(id);
    if (!snd) return;
    snd->volume = clampVolume(volume);
    st().backend->setVolume(id, snd->volume);
}

float AudioEngine::getVolume(int id) {
    Sound* snd = find(id);
    return snd ? snd->volume : 0.0f;
}

bool AudioEngine::isLoop(int id) {
    Sound* snd = find(id);
    return snd && snd->loop;
}

std::string AudioEngine::getFile(int id) {
    Sound* snd = find(id);
    return snd ? snd->file : std::string();
}

// Replaces any earlier callback. If the id is no longer live the callback is dropped and never
// runs.
void AudioEngine::setFinishCallback(int id, FinishCallback callback) {
    if (Sound* snd = find(id)) snd->onFinish = std::move(callback);
}

void AudioEngine::stopAll() {
    EngineState& s = st();
    // The backend is told about every id first and the map is cleared afterwards, as erasing
    // inside the loop would invalidate its iterator.
    for (auto& [id, snd] : s.sounds) s.backend->stop(id);
    s.sounds.clear();
}

void AudioEngine::pauseAll() {
    EngineState& s = st();
    for (auto& [id, snd] : s.sounds) {
        if (snd.state != AudioState::PLAYING) continue;
        s.backend->pause(id);
        snd.state = AudioState::PAUSED;
    }
}

void AudioEngine::resumeAll() {
    EngineState& s = st();
    for (auto& [id, snd] : s.sounds) {
        if (snd.state != AudioState::PAUSED) continue;
        s.backend->resume(id);
        snd.state = AudioState::PLAYING;
    }
}

int AudioEngine::getPlayingCount() {
    int n = 0;
    for (auto& [id, snd] : st().sounds) n += snd.state == AudioState::PLAYING;
    return n;
}

void AudioEngine::update(float dt) {
    EngineState& s = st();
    // Also protects against a null backend: after end() the frame hook still fires, but opened is
    // false until the next play2d.
    if (!s.opened) return;  // nothing has played on this backend
    std::vector<int> finished;
    s.backend->update(dt, finished);
    // Retire first, then call back: a call-back may play, stop or switch backends.
    std::vector<std::pair<int, Sound>> done;
    for (int id : finished) {
        auto it = s.sounds.find(id);
        // An id with no entry has nothing left to retire or call back.
        if (it == s.sounds.end()) continue;
        done.emplace_back(id, std::move(it->second));
        s.sounds.erase(it);
    }
    // Works on the local list, so changes to the map during a callback cannot disturb the loop. If
    // sounds 3 and 4 finish together, both are already gone when the callback for 3 runs, and
    // getState returns ERROR_STATE for either.
    for (auto& [id, snd] : done)
        if (snd.onFinish) snd.onFinish(id, snd.file);
}

// Sounds are stopped while their old backend still exists, and their finish callbacks are
// discarded. The new backend is only opened by the next play2d.
void AudioEngine::setBackend(std::unique_ptr<AudioBackend> next) {
    EngineState& s = st();
    stopAll();
    s.backend = std::move(next);  // the old backend releases its device here
    s.opened = false;
}

void AudioEngine::useSilentBackend() { setBackend(std::make_unique<SilentBackend>()); }

void AudioEngine::useMixerBackend() { setBackend(std::make_unique<MixerBackend>()); }

// May create the mixer backend when none was chosen, but does not open it.
std::string AudioEngine::getBackendName() { return backend(st()).name(); }

// Leaves no backend behind, though not for good: a later play2d creates the mixer again and opens
// it.
void AudioEngine::end() { setBackend(nullptr); }

}  // namespace engine
