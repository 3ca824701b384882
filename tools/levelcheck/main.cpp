// levelcheck: checks the rooms of an asset root and prints one line per finding,
// "file:line: level N: error|warning: what and how to fix". Exits 1 when there are
// errors, 2 on a bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LevelCheck.h"
#include "engine/base/Log.h"

namespace {

const char* kUsage =
    "usage: levelcheck [--assets DIR] [--level N] [--quiet]\n"
    "  --assets DIR   the asset root to check (default: the checkout's res/)\n"
    "  --level N      check room N only (1 to 10); default: every room there\n"
    "  --quiet        print errors only\n";

}  // namespace

int main(int argc, char** argv) {
    std::string assets = TENROOMS_RES_DIR;
    int level = 0;
    bool quiet = false;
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
        if ((o == "--assets" || o == "--level") && i + 1 < argc) {
            std::string v = argv[++i];
            if (o == "--assets") {
                assets = v;
                continue;
            }
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < 1 || n > 10) {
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
