// The headless driver: plays a walkthrough script frame by frame.
//
// One command a line ('#' starts a comment):
//   tap NAME | tap X Y              press and release (one frame apart)
//   drag X1 Y1 X2 Y2 SECONDS        press, move in a straight line, release
//   hold NAME SECONDS               press on a node, keep it down, release
//   touch ID down|move|up X Y       one event of finger ID (1 and up), then one frame;
//                                   fingers stay down across lines, so several can be
//                                   down at once (tap, drag and hold are finger 0)
//   wait SECONDS                    advance the clock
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
    std::string verb;               // tap, drag, hold, touch, wait, expect, shot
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
};

struct Outcome {
    bool ok = true;
    int failedLine = 0;
    std::string message;  // "line N: <command>: <why>"
};

Outcome run(const std::vector<Command>& commands, const Host& host);

// Front-most node of that name in the running scene (draw order), or null.
engine::Node* findFrontMost(const std::string& name);

// Store comparison used by "expect key": numbers as numbers, booleans as
// true/false or 1/0, strings exactly. False when the key is absent.
bool storeValueMatches(const std::string& key, const std::string& expected, std::string* actual);

}  // namespace play
