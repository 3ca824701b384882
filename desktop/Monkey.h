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
