// The headless driver: plays a walkthrough script frame by frame.
//
// One command a line ('#' starts a comment):
//   tap NAME | tap X Y              press and release (one frame apart); a NAME that
//                                   another node takes the tap from, or that nothing
//                                   takes a tap on, fails and says which
//   drag X1 Y1 X2 Y2 SECONDS        press, move in a straight line, release
//   hold NAME SECONDS               press on a node, keep it down, release
//   touch ID down|move|up X Y       one event of finger ID (1 and up), then one frame;
//                                   fingers stay down across lines, so several can be
//                                   down at once (tap, drag and hold are finger 0)
//   wait SECONDS                    advance the clock (0 to 3600)
//   item NAME                       open the inventory drawer if it is closed and take
//                                   the item in hand (nothing when it is already)
//   code DIGITS                     clear the open keypad, type the digits, confirm
//   next                            tap the open dialogue once (its text or next page)
//   view N                          go to view N: the back arrow for 0, then the
//                                   object that leads there (needs the room hooks)
//   expect visible NAME             the front-most node of that name and all its ancestors
//                                   are visible
//   expect hidden NAME              that node exists and it or an ancestor is hidden
//   expect absent NAME              no node of that name is on stage
//   expect key KEY VALUE            the store holds KEY with that value
//   shot FILE                       PNG of the current frame
// Coordinates are design space (854 x 480, origin bottom left, y up).
// Frames advance exactly 1/60 s. The first failed line stops the script.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Math.h"

namespace engine {
class Node;
}

namespace play {

struct Command {
    int line = 0;
    std::string verb;               // tap, drag, hold, touch, wait, expect, shot, item, ...
    std::vector<std::string> args;  // the rest of the line, split on blanks
    std::string text;               // the whole line as written
};

struct ParseResult {
    std::vector<Command> commands;
    // First syntax error ("line N: ..."), empty when fine; a finger pressed while down
    // or moved or lifted while up is one.
    std::string error;
};

ParseResult parse(const std::string& script);

// What the driver needs from the program around it.
struct Host {
    std::function<void()> stepFrame;  // one 1/60 s frame
    std::function<bool(const std::string& path)> screenshot;
    // The room, for "view": the view shown (-1 when no room runs), and the objects whose
    // tap leads from view 0 to `view`. Without them "view" can only go back to view 0.
    std::function<int()> currentView;
    std::function<std::vector<std::string>(int view)> waysToView;
};

// The longest "wait", "hold" or "drag": an hour of frames.
constexpr float kMaxSeconds = 3600;

struct Outcome {
    bool ok = true;
    int failedLine = 0;
    std::string message;  // "line N: <command>: <why>"
};

Outcome run(const std::vector<Command>& commands, const Host& host);

// Front-most node of that name in the running scene (draw order), or null.
engine::Node* findFrontMost(const std::string& name);

// Presses finger `id` at `at` and hands back the nodes whose listeners claimed the touch,
// in the order the dispatcher asked them (a swallowing claim is the last).
std::vector<engine::Node*> pressRecordingClaims(int id, engine::Vec2 at);

// Why the claims of a press on `target` do not reach it: "" when it or an ancestor of it
// took the press, else the node that took it or that nothing took it.
std::string whyMissed(engine::Node* target, const std::vector<engine::Node*>& claims);

// Store comparison used by "expect key": numbers as numbers, booleans as
// true/false or 1/0, strings exactly. False when the key is absent.
bool storeValueMatches(const std::string& key, const std::string& expected, std::string* actual);

}  // namespace play
