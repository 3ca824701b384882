// The audio engine: plays sound files by asset name and hands out ids that the
// game keeps to pause, resume, stop and query its sounds later.
//
// Depends on the file service (asset names resolve through FileUtils) and on one
// AudioBackend: SDL_mixer on the desktop, a silent one for headless runs and tests.
// Main thread only. update(dt) runs once per frame (from the first sound on, the
// engine hooks it to the Director's step); it is where sounds that ended by
// themselves leave the table and their finish call-backs run.
//
// Id contract: INVALID_AUDIO_ID (-1) means "nothing is playing"; ids start at 1, grow
// and are never reused within a process. Any call with an unknown id (-1, a stopped
// or finished sound, an id from before a backend switch) is harmless.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace engine {

class AudioBackend;

// ERROR_STATE is what an unknown id reports (never started, stopped or finished).
// INITIALIZING is never reported: files are loaded before play2d returns.
enum class AudioState { ERROR_STATE = -1, INITIALIZING, PLAYING, PAUSED };

class AudioEngine {
public:
    static constexpr int INVALID_AUDIO_ID = -1;

    // Called once when a sound ends by itself (not when it is stopped).
    using FinishCallback = std::function<void(int id, const std::string& file)>;

    // Starts `file` (an asset name) once or looping; volume is clamped to [0, 1].
    // Returns the new id, or INVALID_AUDIO_ID when the file is missing, cannot be
    // decoded or the backend refuses; the reason is logged once per file.
    static int play2d(const std::string& file, bool loop = false, float volume = 1.0f);

    static void stop(int id);
    static void pause(int id);   // playing -> paused; anything else is left as it is
    static void resume(int id);  // paused -> playing; anything else is left as it is
    static AudioState getState(int id);

    static void setVolume(int id, float volume);  // clamped to [0, 1]
    static float getVolume(int id);               // 0 for an unknown id
    static bool isLoop(int id);                   // false for an unknown id
    // The file an id was started with ("" for an unknown id).
    static std::string getFile(int id);

    // Replaces the finish call-back of a live id (an empty one removes it).
    static void setFinishCallback(int id, FinishCallback callback);

    static void stopAll();
    static void pauseAll();   // pauses the playing sounds
    static void resumeAll();  // resumes every paused sound
    // Number of live ids (playing or paused).
    static int getPlayingCount();

    // Advances the backend by dt seconds and retires sounds that have ended.
    static void update(float dt);

    // Switches backend. Every live sound is stopped (no call-backs) and its id
    // becomes unknown; ids keep counting. The device is opened lazily on the next
    // play; if it cannot be opened the engine falls back to the silent backend.
    static void setBackend(std::unique_ptr<AudioBackend> backend);
    static void useSilentBackend();
    static void useMixerBackend();  // the default
    // Name of the active backend ("mixer", "silent", ...).
    static std::string getBackendName();

    // Stops everything and releases the device and cached sounds. Call before
    // SDL_Quit; the next play2d opens a fresh mixer backend.
    static void end();
};

}  // namespace engine
