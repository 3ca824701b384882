// A data directory of the program's own for one run, removed when the run ends: the
// walkthrough driver and the soak play on it, so a test or an authoring run never
// touches the player's save.
// Depends on: the C++ library and POSIX mkdtemp.
#pragma once

#include <string>

namespace desktop {

class RunDataDir {
public:
    RunDataDir() = default;
    // Removes the folder and everything in it, when one was made.
    ~RunDataDir();
    RunDataDir(const RunDataDir&) = delete;
    RunDataDir& operator=(const RunDataDir&) = delete;

    // Makes a fresh, private folder under $TMPDIR (or /tmp). False with the reason.
    bool make(std::string* error);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace desktop
