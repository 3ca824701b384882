// The random-tap soak: N random taps, drags, holds and waits over whatever is on
// screen (the title screen, the level select, the pop-ups and the rooms), with the
// game's promises checked as it goes:
//   - every frame advances the clock;
//   - a shipped room loads and is playable;
//   - from any state, the way out (pop-ups closed, dialogues tapped through, the HUD's
//     menu and its "main menu" button) reaches the title screen in bounded time;
//   - from the title screen, the level select opens every unlocked room.
// Every so often, and whenever it has been in one place long enough, it takes the way
// out and goes on in the next room. Sanitizer reports end the process on their own.
//
// Depends on: engine (Director, dispatcher, store), game (GameScene, StartLayer, xuanG,
// Popinterface, Gameduihua). Main thread, headless, frames of exactly 1/60 s.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace monkey {

// The soak's draws: splitmix64 (Steele, Lea and Flood, 2014; its raw output is fixed by
// its definition) with our own range reduction in integers, so a seed names one game on
// every compiler and standard library (the standard distributions are each library's own,
// and their floating point may round differently).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi] (lo <= hi), without modulo bias.
    int between(int lo, int hi) {
        const uint64_t span = uint64_t(int64_t(hi) - int64_t(lo)) + 1;
        const uint64_t limit = ~uint64_t(0) - ~uint64_t(0) % span;
        uint64_t x = next();
        while (x >= limit) x = next();
        return int(int64_t(lo) + int64_t(x % span));
    }
    // lo + (hi - lo) * k / 4096 for a uniform k in [0, 4096): every step exact in a float.
    float betweenf(float lo, float hi) {
        return lo + (hi - lo) * (float(between(0, 4095)) * (1.0f / 4096.0f));
    }

private:
    uint64_t state_;
};

struct Options {
    int actions = 1000;
    uint64_t seed = 1;
    // Rooms to play, in turn; every shipped room when empty. The first one is entered
    // at once when `startInRoom` (the desktop's --level), else from the title screen.
    std::vector<int> rooms;
    bool startInRoom = false;
};

struct Outcome {
    bool ok = true;
    std::string message;  // the broken promise, with the action number and the seed
    int actions = 0;
    uint64_t frames = 0;
    int escapes = 0;              // times the way out reached the title screen
    std::vector<int> roomVisits;  // index = room number
};

// The rooms whose scene file the asset roots hold ("guanka/MainScene<N>.csb").
std::vector<int> shippedRooms();

// Plays from the running scene; `stepFrame` advances one frame of 1/60 s.
Outcome run(const Options& options, const std::function<void()>& stepFrame);

}  // namespace monkey
