/*
 * Plays sounds through SDL_mixer and keeps track of which id holds which channel. play() gets a
 * decoded chunk from load(), takes a channel from freeChannel() and enters the pair in two tables,
 * channelOf_ by id and channelOwner_ by channel; stop() and update() clear both entries together.
 * Whether a channel is free is decided by channelOwner_ alone, not by asking the mixer. open() has
 * to succeed before play() will do anything, and close(), run by the destructor, takes it all
 * down.
 */
#include "audio/MixerBackend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "audio/AlsaErrors.h"
#include "engine/io/FileUtils.h"

namespace engine {
namespace {

// Rounds to the nearest step of SDL_mixer's 0 to 128 scale: 0.5 gives 64, and 0.7 gives 89.6 and
// so 90.
int mixVolume(float volume) { return int(std::lround(volume * MIX_MAX_VOLUME)); }

}  // namespace

MixerBackend::~MixerBackend() { close(); }

bool MixerBackend::open(std::string& error) {
    if (open_) return true;
    // Without a device alsa-lib writes its own lines before the one that says the game
    // fell back to silent playback; those go to the debug log. With one they still show.
    AlsaErrors alsa;
    // SDL counts these calls per subsystem, so a success here is paired with one
    // SDL_QuitSubSystem, either on the failure path below or in close().
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("SDL audio: ") + SDL_GetError();
        alsa.drop();
        return false;
    }
    // MP3 support may come from a plug-in library; without it WAV still plays and
    // an MP3 fails on its own with the decoder's message.
    Mix_Init(MIX_INIT_MP3);
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
        // The message is copied before the teardown calls, which may replace SDL's error text.
        error = std::string("cannot open the audio device: ") + Mix_GetError();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        alsa.drop();
        return false;
    }
    // The table takes the size the mixer reports, not the one asked for, so that each index in it
    // is a real channel.
    int got = Mix_AllocateChannels(kInitialChannels);
    channelOwner_.assign(size_t(got), -1);
    open_ = true;
    return true;
}

void MixerBackend::close() {
    if (!open_) return;
    // -1 halts every channel, so nothing is still reading the chunks freed next.
    Mix_HaltChannel(-1);
    for (auto& [path, chunk] : chunks_) Mix_FreeChunk(chunk);
    chunks_.clear();
    channelOf_.clear();
    channelOwner_.clear();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
}

Mix_Chunk* MixerBackend::load(const AudioSource& source, std::string& error) {
    if (auto it = chunks_.find(source.fullPath); it != chunks_.end()) return it->second;
    std::optional<std::string> bytes = FileUtils::getInstance()->getContents(source.name);
    if (!bytes) {
        error = "cannot read the file";
        return nullptr;
    }
    // SDL_RWFromConstMem takes its size as an int; a larger count would not survive the cast.
    if (bytes->size() > size_t(INT_MAX)) {
        error = "file too large";
        return nullptr;
    }
    // The stream only borrows the bytes, which is enough because decoding finishes before they go
    // out of scope. The 1 passed to the loader makes it close the stream, on failure too.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes->data(), int(bytes->size()));
    Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;  // decodes it all
    if (!chunk) {
        error = std::string("cannot decode: ") + Mix_GetError();
        return nullptr;
    }
    chunks_.emplace(source.fullPath, chunk);
    return chunk;
}

// Returns the lowest free channel, or grows the pool by doubling: 32, 64, 128, then 256, after
// which the answer is -1. When it grows, the first new channel has the old count as its index. The
// channel is not reserved here; play() claims it once the sound has started.
int MixerBackend::freeChannel() {
    for (size_t ch = 0; ch < channelOwner_.size(); ++ch)
        if (channelOwner_[ch] < 0) return int(ch);
    int have = int(channelOwner_.size());
    if (have >= kMaxChannels) return -1;
    int got = Mix_AllocateChannels(std::min(have * 2, kMaxChannels));
    if (got <= have) return -1;
    channelOwner_.resize(size_t(got), -1);
    return have;
}

// A failure at any step leaves both channel tables as they were, though a chunk decoded on the way
// stays cached for the next try.
bool MixerBackend::play(int id, const AudioSource& source, bool loop, float volume,
                        std::string& error) {
    if (!open_) {
        error = "audio device not open";
        return false;
    }
    Mix_Chunk* chunk = load(source, error);
    if (!chunk) return false;
    int ch = freeChannel();
    if (ch < 0) {
        error = "all mixer channels are busy";
        return false;
    }
    Mix_Volume(ch, mixVolume(volume));
    // The loop count is the number of repeats: -1 goes on until halted, 0 plays once.
    if (Mix_PlayChannel(ch, chunk, loop ? -1 : 0) < 0) {
        error = std::string("cannot start: ") + Mix_GetError();
        return false;
    }
    channelOwner_[size_t(ch)] = id;
    channelOf_[id] = ch;
    return true;
}

// An id stopped here is gone from channelOf_, so update() will not report it as finished. Unknown
// ids are ignored.
void MixerBackend::stop(int id) {
    auto it = channelOf_.find(id);
    if (it == channelOf_.end()) return;
    Mix_HaltChannel(it->second);
    channelOwner_[size_t(it->second)] = -1;
    channelOf_.erase(it);
}

void MixerBackend::pause(int id) {
    if (auto it = channelOf_.find(id); it != channelOf_.end()) Mix_Pause(it->second);
}

void MixerBackend::resume(int id) {
    if (auto it = channelOf_.find(id); it != channelOf_.end()) Mix_Resume(it->second);
}

void MixerBackend::setVolume(int id, float volume) {
    if (auto it = channelOf_.find(id); it != channelOf_.end())
        Mix_Volume(it->second, mixVolume(volume));
}

void MixerBackend::update(float, std::vector<int>& finished) {
    // A paused channel still counts as playing, so only a real end is reported.
    for (auto it = channelOf_.begin(); it != channelOf_.end();) {
        if (Mix_Playing(it->second) == 0) {
            // Ids are appended, in ascending order as the map holds them; what the caller already
            // had in the list stays.
            finished.push_back(it->first);
            channelOwner_[size_t(it->second)] = -1;
            it = channelOf_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace engine
