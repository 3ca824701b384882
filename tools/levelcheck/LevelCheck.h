// levelcheck: finds the mistakes in a room that the game accepts silently (a misspelt
// name, a missing picture, text or dialogue, a hint too long for its box, an object that
// hides but keeps taking taps, a lock without its code) and reports each with its file
// and line. Reads an asset root the way the game does, through the game's own loaders.
//
// Depends on: the game (level documents, room names, code table), the engine (file
// service, scene loader, sprite frames, TTF labels). Main thread; sets up the engine's
// singletons for itself.
#pragma once

#include <string>
#include <vector>

namespace levelcheck {

enum class Severity { Warning, Error };

struct Finding {
    Severity severity = Severity::Error;
    std::string file;  // the real path of the file at fault
    int line = 0;
    int level = 0;
    std::string message;  // what is wrong and how to fix it
};

// "file:line: level N: error: message"
std::string format(const Finding& f);

// Points the engine at `assetRoot` (as the desktop's --assets does) and readies what the
// checks need: design size, scene readers, atlas key. Call once before check().
void setUpEngine(const std::string& assetRoot);

// Rooms of the current asset root: every level 1 to 10 with a level script or a scene file.
std::vector<int> roomsInAssets();

// Checks `level`, or every room when it is 0. Other rooms are read too, for what crosses
// rooms (items that travel, object names that share one hint script).
std::vector<Finding> check(int level = 0);

int errorCount(const std::vector<Finding>& findings);

}  // namespace levelcheck
