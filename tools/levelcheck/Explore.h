// The soft-lock finder: plays a room on the game's own runtime, headless, breadth first
// from its entry state, trying everything the player can do in each state (a tap on
// every object in view, an item taken in hand, the drawer closed, the back arrow, the
// codes the code table holds for the room, a mini-game left or won). It finds the shortest way out,
// every reachable state from which there is no way out, and what no reachable state uses.
// TENROOMS_EXPLORE_TRACE in the environment prints each action tried and where it led.
//
// A state is the room's level document (what a saved copy holds) with the inventory, the
// item in hand, the drawer, the view, the open window and the room's objects as drawn.
// The runtime has no snapshot of a room, so a state is reached again by replaying its
// shortest sequence from a fresh entry. Every action is walkthrough lines, so a sequence is a
// script `tenrooms --play` accepts; a mini-game won is the one exception (the explorer
// passes its win to the rules and the script says where to solve it by hand).
//
// Depends on: the game (GameScene, the HUD, the code table, the mini-game layer), the
// walkthrough driver, the engine's headless frame driver. Main thread. Needs the asset
// root set up (levelcheck::setUpEngine) and a writable scratch directory.
#pragma once

#include <string>
#include <vector>

namespace levelcheck {

struct ExploreOptions {
    int level = 1;
    std::string language = "EN";
    int maxStates = 3000;
    double maxSeconds = 240;
    std::string scratchDir;  // data directory for the runs; emptied between them
};

struct SoftLock {
    std::string script;  // the shortest walkthrough that reaches it
    int steps = 0;
};

struct ExploreResult {
    std::string error;  // the room could not be played at all
    bool exitFound = false;
    std::string way;          // the shortest walkthrough to the exit
    int wayNeedsSolving = 0;  // mini-games on that way the script cannot solve
    int states = 0;
    int runs = 0;
    double seconds = 0;
    std::string bound;  // the bound that stopped the search ("" when it finished)
    std::vector<SoftLock> softLocks;
    std::vector<std::string> unusedObjects, unusedItems, unusedRules;
};

ExploreResult explore(const ExploreOptions& options);

// The report levelcheck prints: the way out as a walkthrough, the counts, each soft-lock
// with its sequence, what is never used.
std::string describe(const ExploreOptions& options, const ExploreResult& result);

}  // namespace levelcheck
