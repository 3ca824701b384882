// levelcheck: checks the rooms of an asset root and prints one line per finding,
// "file:line: level N: error|warning: what and how to fix". Exits 1 when there are
// errors, 2 on a bad command line. With --explore it plays each room instead (Explore.h)
// and exits 1 when a room has no way out or a soft-lock.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Explore.h"
#include "LevelCheck.h"
#include "engine/base/Log.h"

namespace {

const char* kUsage =
    "usage: levelcheck [--assets DIR] [--level N] [--quiet]\n"
    "       levelcheck --explore [--assets DIR] [--level N] [--lang CODE] [--max-states N]\n"
    "                  [--max-seconds S]\n"
    "  --assets DIR      the asset root to check (default: the checkout's res/)\n"
    "  --level N         check room N only (1 to 10); default: every room there\n"
    "  --quiet           print errors only\n"
    "  --explore         play each room from its entry: the way out, soft-locks, what is\n"
    "                    never used\n"
    "  --lang CODE       with --explore: the language to play in (default EN)\n"
    "  --max-states N    with --explore: stop a room after N states (default 3000)\n"
    "  --max-seconds S   with --explore: stop a room after S seconds (default 240)\n";

bool number(const std::string& v, long lo, long hi, long* out) {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || n < lo || n > hi) return false;
    *out = n;
    return true;
}

int explore(const std::vector<int>& rooms, int level, const levelcheck::ExploreOptions& base) {
    int bad = 0;
    for (int room : rooms) {
        if (level && room != level) continue;
        levelcheck::ExploreOptions o = base;
        o.level = room;
        // Every run writes the store and saved copies, each synced to disk: in memory
        // where there is a memory file system, that is most of the time saved.
        std::error_code ec;
        std::filesystem::path scratch = std::filesystem::is_directory("/dev/shm", ec)
                                            ? std::filesystem::path("/dev/shm")
                                            : std::filesystem::temp_directory_path();
        o.scratchDir = (scratch / ("levelcheck-explore-" + std::to_string(getpid()))).string();
        levelcheck::ExploreResult r = levelcheck::explore(o);
        std::filesystem::remove_all(o.scratchDir);
        // Names come from the room's files: no control bytes reach the terminal.
        std::string report = levelcheck::describe(o, r);
        for (size_t at = 0; at < report.size();) {
            size_t end = report.find('\n', at);
            if (end == std::string::npos) end = report.size();
            std::printf("%s\n", engine::printable(report.substr(at, end - at), 4096).c_str());
            at = end + 1;
        }
        std::fflush(stdout);
        if (!r.error.empty() || !r.exitFound || !r.softLocks.empty()) ++bad;
    }
    std::fprintf(stderr, "levelcheck: explore: %d room%s with no way out or a soft-lock\n", bad,
                 bad == 1 ? "" : "s");
    return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string assets = TENROOMS_RES_DIR;
    int level = 0;
    bool quiet = false;
    bool exploring = false;
    levelcheck::ExploreOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string o = argv[i];
        if (o == "--help" || o == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (o == "--quiet") {
            quiet = true;
            continue;
        }
        if (o == "--explore") {
            exploring = true;
            continue;
        }
        if ((o == "--lang" || o == "--max-states" || o == "--max-seconds") && i + 1 < argc) {
            std::string v = argv[++i];
            long n = 0;
            bool ok = true;
            if (o == "--lang") {
                ok = v == "CN" || v == "EN" || v == "JP" || v == "TW";
                options.language = v;
            } else if (o == "--max-states") {
                ok = number(v, 1, 10000000, &n);
                options.maxStates = int(n);
            } else {
                ok = number(v, 1, 86400, &n);
                options.maxSeconds = double(n);
            }
            if (!ok) {
                std::fprintf(stderr, "levelcheck: %s does not take '%s'\n%s", o.c_str(), v.c_str(),
                             kUsage);
                return 2;
            }
            continue;
        }
        if ((o == "--assets" || o == "--level") && i + 1 < argc) {
            std::string v = argv[++i];
            if (o == "--assets") {
                assets = v;
                continue;
            }
            long n = 0;
            if (!number(v, 1, 10, &n)) {
                std::fprintf(stderr,
                             "levelcheck: --level needs a room number from 1 to 10, "
                             "not '%s'\n%s",
                             v.c_str(), kUsage);
                return 2;
            }
            level = int(n);
            continue;
        }
        std::fprintf(
            stderr, "levelcheck: %s '%s'\n%s",
            o == "--assets" || o == "--level" ? "a value is missing after" : "unknown option",
            o.c_str(), kUsage);
        return 2;
    }
    // The loaders' own log lines are turned into findings; the rest is noise here.
    engine::setLogQuiet(true);
    levelcheck::setUpEngine(assets);
    std::vector<int> rooms = levelcheck::roomsInAssets();
    if (exploring) return explore(rooms, level, options);
    std::vector<levelcheck::Finding> findings = levelcheck::check(level);
    int errors = levelcheck::errorCount(findings);
    for (const auto& f : findings)
        if (!quiet || f.severity == levelcheck::Severity::Error)
            // Names and values come from the room's files: no control bytes reach the terminal.
            std::printf("%s\n", engine::printable(levelcheck::format(f), 4096).c_str());
    int checked = level ? 1 : int(rooms.size());
    std::fprintf(stderr, "levelcheck: %d room%s checked in %s: %d error%s, %d warning%s\n", checked,
                 checked == 1 ? "" : "s", assets.c_str(), errors, errors == 1 ? "" : "s",
                 int(findings.size()) - errors, int(findings.size()) - errors == 1 ? "" : "s");
    return errors ? 1 : 0;
}
