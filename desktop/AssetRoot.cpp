/*
 * Picks one folder from several possible sources and, as a separate step, tells whether a folder
 * can serve. The choice stops at the first source that answers and does not test a folder named by
 * option or environment, so callers need assetRootProblem for that. File queries take an
 * error_code, so a missing or unreadable path leads to a result and not to an exception.
 */
#include "AssetRoot.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace desktop {
namespace {

bool isDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The first line of a small text file, without its line end; "" when unreadable.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

std::string programDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return "";
    return exe.parent_path().string();
}

AssetRootChoice chooseAssetRoot(const std::string& given, const char* env,
                                const std::string& programDir) {
    AssetRootChoice c;
    if (!given.empty()) {
        c.dir = given;
        c.from = "--assets";
        return c;
    }
    // A variable that is set but empty counts as unset.
    if (env && *env) {
        c.dir = env;
        c.from = "TENROOMS_ASSETS";
        return c;
    }
    if (programDir.empty()) {
        c.error =
            "no asset root: the program's own folder is unknown (/proc/self/exe); "
            "give --assets DIR or TENROOMS_ASSETS";
        return c;
    }
    fs::path bin(programDir);
    // Works on the text of the path alone: /opt/game/bin becomes /opt/game/share/tenrooms.
    fs::path installed = (bin / ".." / "share" / "tenrooms").lexically_normal();
    if (isDir(installed)) {
        c.dir = installed.string();
        c.from = "installed";
        return c;
    }
    std::string rel = firstLine(bin / kBuildTreeAssetsFile);
    if (!rel.empty()) {
        // A relative line counts from the program's folder: "../res" beside /work/build/game gives
        // /work/res.
        fs::path p = fs::path(rel).is_absolute() ? fs::path(rel) : bin / rel;
        c.dir = p.lexically_normal().string();
        c.from = "build tree";
        return c;
    }
    c.error = "no asset root: " + installed.string() +
              " does not exist (give --assets DIR or TENROOMS_ASSETS)";
    return c;
}

std::string assetRootProblem(const std::string& dir, const std::vector<std::string>& needed) {
    std::error_code ec;
    fs::path root(dir);
    fs::file_status st = fs::status(root, ec);
    if (ec || !fs::exists(st)) return "the asset root " + dir + " does not exist";
    if (!fs::is_directory(st)) return "the asset root " + dir + " is not a folder";
    // Opening the folder is the test for read permission; an iterator already at its end means it
    // is empty.
    fs::directory_iterator it(root, ec);
    if (ec) return "the asset root " + dir + " cannot be read (" + ec.message() + ")";
    if (it == fs::directory_iterator()) return "the asset root " + dir + " is empty";
    for (const std::string& name : needed) {
        // A failed query gives false too, so such a file is reported as absent. Only the first one
        // is named.
        if (fs::is_regular_file(root / name, ec)) continue;
        std::string problem = "the asset root " + dir;
        problem += " has no ";
        problem += name;
        return problem;
    }
    return "";
}

}  // namespace desktop
