/*
 * Creates one uniquely named folder and deletes its whole tree on destruction; path_ stays empty
 * until creation succeeds, which tells the destructor whether there is anything to remove.
 */
#include "RunDataDir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace desktop {

RunDataDir::~RunDataDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool RunDataDir::make(std::string* error) {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or relative TMPDIR falls back to /tmp.
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/tenrooms-run-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        *error = "cannot make a data directory for this run in " + base + " (" +
                 std::strerror(errno) + ")";
        return false;
    }
    path_ = name.data();
    return true;
}

}  // namespace desktop
