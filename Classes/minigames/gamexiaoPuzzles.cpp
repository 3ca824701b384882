// gamexiao: the puzzle rules the framework routes touches to that are still to
// come (sliding picture, water gauge, push puzzle). They are not built yet: each entry point says
// so once per layer and leaves the nodes as they are, so a room that reaches one stays playable.
#include "engine/base/Log.h"
#include "minigames/gamexiao.h"

using namespace engine;

namespace {

const char* puzzleName(int puzzle) {
    static const char* const names[] = {"sliding picture puzzle", "water gauge", "push puzzle"};
    return names[puzzle];
}

}  // namespace

void gamexiao::notBuiltYet(Puzzle puzzle) {
    unsigned bit = 1u << unsigned(puzzle);
    if (notBuiltLogged_ & bit) return;
    notBuiltLogged_ |= bit;
    logLine(LogLevel::Warn, "tenrooms", "level %d: the %s is not built yet", kind_,
            puzzleName(int(puzzle)));
}

void gamexiao::dealSlidingPuzzle() { notBuiltYet(Puzzle::SlidingPicture); }
void gamexiao::slidingPuzzleBegan(Touch*, Node*) { notBuiltYet(Puzzle::SlidingPicture); }
void gamexiao::slidingPuzzleMoved(Touch*, Node*) { notBuiltYet(Puzzle::SlidingPicture); }
void gamexiao::slidingPuzzleEnded(Touch*, Node*) { notBuiltYet(Puzzle::SlidingPicture); }

void gamexiao::waterGaugeBegan(Node*) { notBuiltYet(Puzzle::WaterGauge); }
void gamexiao::waterGaugeEnded(Node*) { notBuiltYet(Puzzle::WaterGauge); }
void gamexiao::update(float) {
    // Nothing schedules the filling step yet; stop it should anything do so.
    notBuiltYet(Puzzle::WaterGauge);
    unscheduleUpdate();
}

void gamexiao::pushPuzzleBegan(Node*) { notBuiltYet(Puzzle::PushPuzzle); }
void gamexiao::pushPuzzleMoved(Touch*, Node*) { notBuiltYet(Puzzle::PushPuzzle); }
void gamexiao::pushPuzzleEnded(Node*) { notBuiltYet(Puzzle::PushPuzzle); }
