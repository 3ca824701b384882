/*
 * Finds and reads asset files by name under an ordered list of root directories, and writes files
 * below one writable directory. Every read first goes through fullPathForFilename, which turns a
 * name into a path or an empty string. Writes are checked against the writable directory, then go
 * to a temp file that is renamed over the old one. Setting the default root resets the search
 * list, so extra search paths must be added after it.
 */
#include "engine/assets/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/base/Log.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

std::string withSlash(std::string d) {
    if (!d.empty() && d.back() != '/') d += '/';
    return d;
}

// Lexically normal, absolute form of a path (no symlink resolution).
std::string normal(const std::string& p) {
    std::error_code ec;
    fs::path a = fs::absolute(fs::path(p), ec);
    return a.lexically_normal().string();
}

// Compares text after normalising both sides. The slash added to the directory keeps "/data" from
// matching "/database/x"; the directory itself does not count as inside.
bool isInside(const std::string& path, const std::string& dir) {
    if (dir.empty()) return false;
    std::string d = withSlash(normal(dir));
    std::string p = normal(path);
    return p.compare(0, d.size(), d) == 0;
}

// Refuses names that could step out of a root: absolute paths and "..".
bool safeAssetName(const std::string& name) {
    // A NUL is refused because C calls such as stat would stop there and look at a shorter name.
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
    // Compared part by part, so "a..b" is allowed and "a/../b" is not.
    for (const auto& part : fs::path(name))
        if (part == "..") return false;
    return true;
}

// The resolved (symlinks followed) file must still live under the resolved root.
bool staysInside(const std::string& file, const std::string& root) {
    std::error_code ec;
    fs::path rf = fs::weakly_canonical(fs::path(file), ec);
    if (ec) return false;
    fs::path rr = fs::weakly_canonical(fs::path(root), ec);
    if (ec) return false;
    std::string f = rf.string(), r = withSlash(rr.string());
    return f.compare(0, r.size(), r) == 0;
}

// stat follows symlinks, so a link to a regular file counts; a directory does not.
bool regularFile(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    // An empty file sets the fail bit on `ss`, not on `in`, so it comes back as an empty string
    // rather than nullopt.
    if (in.bad()) return std::nullopt;
    return ss.str();
}

std::string defaultWritable() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty XDG_DATA_HOME counts as unset.
    if (xdg && *xdg) return withSlash(xdg) + "tenrooms/";
    const char* home = std::getenv("HOME");
    if (home && *home) return withSlash(home) + ".local/share/tenrooms/";
    return "/tmp/tenrooms/";
}

bool fsyncDir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

FileUtils* FileUtils::getInstance() {
    static FileUtils* f = new FileUtils();
    return f;
}

FileUtils::FileUtils() {
    const char* cwd = std::getenv("PWD");
    setDefaultRoot(cwd && *cwd ? cwd : ".");
}

void FileUtils::setDefaultRoot(const std::string& dir) {
    root_ = withSlash(normal(dir));
    searchPaths_ = {root_};
}

const std::string& FileUtils::getDefaultRoot() const { return root_; }

void FileUtils::addSearchPath(const std::string& path) {
    // A relative path is taken below the default root as it is now. An empty one names the root
    // itself, which is already listed, so nothing is added.
    std::string p = path.empty() || path[0] != '/' ? root_ + path : path;
    p = withSlash(normal(p));
    for (auto& s : searchPaths_)
        if (s == p) return;
    searchPaths_.push_back(p);
}

const std::vector<std::string>& FileUtils::getSearchPaths() const { return searchPaths_; }

std::string FileUtils::fullPathForFilename(const std::string& name) const {
    if (!safeAssetName(name)) {
        // A full path is fine when it points into a root or the writable directory.
        if (!name.empty() && name[0] == '/' && name.find("/../") == std::string::npos) {
            for (auto& r : searchPaths_)
                if (isInside(name, r) && regularFile(name) && staysInside(name, r)) return name;
            std::string w = getWritablePath();
            if (isInside(name, w) && regularFile(name)) return name;
        }
        // Each refused name is logged once, so a look-up repeated every frame does not flood the
        // log.
        static std::vector<std::string> warned;
        if (std::find(warned.begin(), warned.end(), name) == warned.end()) {
            warned.push_back(name);
            logLine(LogLevel::Warn, "tenrooms", "file: refused asset name '%s' (outside the asset roots)",
                    name.c_str());
        }
        return "";
    }
    // Roots are tried in the order they were added, default root first, and the first match wins.
    auto lookIn = [&](const std::string& n) -> std::string {
        for (auto& r : searchPaths_) {
            std::string p = r + n;
            if (regularFile(p) && staysInside(p, r)) return p;
        }
        return "";
    };
    std::string p = lookIn(name);
    // "res/x" also names x in the asset root itself, so both forms the game uses resolve
    // whether the root is the checkout or its res/ folder.
    if (p.empty() && name.compare(0, 4, "res/") == 0) p = lookIn(name.substr(4));
    return p;
}

bool FileUtils::isFileExist(const std::string& name) const { return !fullPathForFilename(name).empty(); }

std::optional<std::string> FileUtils::getContents(const std::string& name) const {
    std::string p = fullPathForFilename(name);
    if (p.empty()) return std::nullopt;
    return readWhole(p);
}

// A missing file and an empty one look the same here; getContents tells them apart.
std::string FileUtils::getStringFromFile(const std::string& name) const {
    return getContents(name).value_or("");
}

void FileUtils::setWritablePath(const std::string& dir) { writable_ = withSlash(normal(dir)); }

// Creates the directory on each call. A failure is not reported here and shows up when a file is
// opened or written.
std::string FileUtils::getWritablePath() const {
    std::string w = writable_.empty() ? defaultWritable() : writable_;
    std::error_code ec;
    fs::create_directories(w, ec);
    return w;
}

bool FileUtils::writeStringToFile(const std::string& data, const std::string& fullPath) {
    std::string w = getWritablePath();
    if (!isInside(fullPath, w)) {
        logLine(LogLevel::Error, "tenrooms", "file: refused to write '%s' (outside %s)",
                fullPath.c_str(), w.c_str());
        return false;
    }
    // Hands on the normalised path, the same form isInside compared.
    return atomicWriteFile(normal(fullPath), data, beforeRename_);
}

void FileUtils::setBeforeRenameHookForTesting(bool (*hook)(const std::string&)) { beforeRename_ = hook; }

// The order matters: write, fsync, close, rename, then fsync the directory. Until the rename the
// old file is untouched, so a failure before it costs only the new data.
bool atomicWriteFile(const std::string& fullPath, const std::string& data,
                     bool (*beforeRename)(const std::string&)) {
    fs::path target(fullPath);
    std::string dir = target.parent_path().string();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    fs::create_directories(dir, ec);
    // In the target's own directory, because rename cannot move a file across file systems.
    std::string tmpl = dir + "/." + target.filename().string() + ".tmp-XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable buffer ending in NUL.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        logLine(LogLevel::Error, "tenrooms", "file: cannot create a temp file for '%s': %s",
                fullPath.c_str(), std::strerror(errno));
        return false;
    }
    std::string tmp(name.data());
    auto fail = [&](const char* what) {
        // Saved first, since logging may change errno.
        int e = errno;
        logLine(LogLevel::Error, "tenrooms", "file: %s failed for '%s': %s; old file kept", what,
                fullPath.c_str(), std::strerror(e));
        ::unlink(tmp.c_str());
        return false;
    };
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return fail("write");
        }
        // write may take less than asked: if 4 of 10 bytes go out, the next round sends 6 from
        // offset 4.
        off += size_t(n);
    }
    ::fchmod(fd, 0644);
    // Without this, a crash after the rename could leave the new name on data that never reached
    // the disk.
    if (::fsync(fd) != 0) {
        ::close(fd);
        return fail("fsync");
    }
    if (::close(fd) != 0) return fail("close");
    if (beforeRename && !beforeRename(tmp)) {
        // Simulated crash: the temp file stays behind like it would after a real one.
        return false;
    }
    if (::rename(tmp.c_str(), fullPath.c_str()) != 0) return fail("rename");
    // Makes the rename itself last through a crash. The result is ignored because the new file is
    // already in place.
    fsyncDir(dir);
    return true;
}

}  // namespace engine
