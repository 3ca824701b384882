// Where the desktop program finds the game's assets, and whether a folder can serve.
//
// The order: --assets, then TENROOMS_ASSETS, then the installed layout beside the
// program (<program dir>/../share/tenrooms), then, for a program run from its build
// tree, the checkout's res/ named (relative to the program) by the file the build
// writes beside it. Nothing about the build machine is compiled in, so an installed
// or moved program finds what lies around it.
// Depends on: the C++ library and /proc/self/exe.
#pragma once

#include <string>
#include <vector>

namespace desktop {

// The file beside a program in its build tree that names its asset root, relative to
// the program's folder.
inline constexpr const char* kBuildTreeAssetsFile = "tenrooms-assets";

struct AssetRootChoice {
    std::string dir;    // the chosen folder; "" when none was found
    std::string from;   // how it was chosen ("--assets", "TENROOMS_ASSETS", ...)
    std::string error;  // why none was found (dir empty)
};

// The folder holding the running program; "" when /proc/self/exe cannot be read.
std::string programDir();

// Picks the asset root. `given` is --assets ("" when not given), `env` the value of
// TENROOMS_ASSETS (null or "" when unset).
AssetRootChoice chooseAssetRoot(const std::string& given, const char* env,
                                const std::string& programDir);

// "" when `dir` can serve: it exists, is a folder, is not empty and holds every
// file in `needed` (names relative to it); otherwise one sentence naming the folder and
// what is missing.
std::string assetRootProblem(const std::string& dir, const std::vector<std::string>& needed);

}  // namespace desktop
