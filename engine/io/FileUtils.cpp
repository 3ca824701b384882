#include "engine/io/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <utility>

#include "engine/base/Log.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

// Paths in log lines are kept whole up to a generous length.
constexpr size_t kPathLogBytes = 1024;

// Absolute, lexically normal, exactly one trailing '/'.
std::string normalizeDir(const std::string& dir) {
    std::error_code ec;
    fs::path p = fs::absolute(dir.empty() ? fs::path(".") : fs::path(dir), ec);
    if (ec) p = fs::path(dir);
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s.back() != '/') s.push_back('/');
    return s;
}

// A directory string without its trailing '/', for component-wise comparison.
fs::path asDirPath(const std::string& dir) {
    std::string s = dir;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s);
}

bool hasDotDotStep(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// True when `child` is `dir` or lies below it (both already normalized the same way).
bool isInside(const fs::path& child, const fs::path& dir) {
    auto c = child.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++c) {
        if (d->empty()) continue;  // trailing separator of dir
        if (c == child.end() || *c != *d) return false;
    }
    return true;
}

// Symlinks resolved; false when the path cannot be resolved.
bool canonicalOf(const fs::path& p, fs::path* out) {
    std::error_code ec;
    *out = fs::canonical(p, ec);
    return !ec;
}

// True when the real path of `p` (links followed) lies inside one of `dirs`.
bool resolvesInside(const fs::path& p, const std::vector<std::string>& dirs) {
    fs::path real;
    if (!canonicalOf(p, &real)) return false;
    for (const auto& d : dirs) {
        fs::path realDir;
        if (canonicalOf(asDirPath(d), &realDir) && isInside(real, realDir)) return true;
    }
    return false;
}

// True when `name` is already lexically normal: no empty or "." step, no trailing '/'.
bool isNormalName(std::string_view name) {
    size_t start = 0;
    while (true) {
        size_t end = name.find('/', start);
        std::string_view step =
            name.substr(start, end == std::string_view::npos ? end : end - start);
        if (step.empty() || step == ".") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// The steps of the normal name `rel` below the root folder `root` (ending in '/'), read
// without following links. With no link on the way the file lies inside the root's real
// folder whatever the root itself points at, so the dearer canonical look-up (a readlink
// per step of the whole path and of every root) is needed only when a link is met.
enum class Steps { Missing, File, Other, Linked };
Steps walkBelow(const std::string& root, std::string_view rel) {
    std::string path = root;
    struct stat st {};
    size_t start = 0;
    while (true) {
        size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        path.append(rel.substr(start, end - start));
        if (::lstat(path.c_str(), &st) != 0) return Steps::Missing;
        if (S_ISLNK(st.st_mode)) return Steps::Linked;
        if (end == rel.size()) return S_ISREG(st.st_mode) ? Steps::File : Steps::Other;
        path.push_back('/');
        start = end + 1;
    }
}

bool exists(const std::string& path, bool wantFile) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec) return false;
    return wantFile ? fs::is_regular_file(st) : fs::exists(st);
}

bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(const std::string& path, std::string* out, int* err) {
    // Non-blocking, so a FIFO or a device at the name cannot hold the open for ever; only
    // a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    std::string data;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *err = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
        ::close(fd);
        return false;
    }
    if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            *err = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    *out = std::move(data);
    return true;
}

// The write failures already logged, by path and reason: a full disk or a read-only data
// directory would otherwise say the same at every save. A save that succeeds clears its
// path, so the next failure there is said again.
std::mutex g_writeFailuresMutex;
std::set<std::pair<std::string, std::string>> g_writeFailures;

bool firstWriteFailure(const std::string& path, const std::string& why) {
    std::lock_guard<std::mutex> lock(g_writeFailuresMutex);
    return g_writeFailures.emplace(path, why).second;
}

void logWriteFailure(const std::string& path, const std::string& shown, const std::string& why) {
    if (firstWriteFailure(path, why)) {
        ENGINE_ERROR("cannot write %s: %s", shown.c_str(), why.c_str());
    } else {
        ENGINE_LOG("cannot write %s again: %s", shown.c_str(), why.c_str());
    }
}

void clearWriteFailures(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_writeFailuresMutex);
    auto it = g_writeFailures.lower_bound({path, std::string()});
    while (it != g_writeFailures.end() && it->first == path) it = g_writeFailures.erase(it);
}

void clearAllWriteFailures() {
    std::lock_guard<std::mutex> lock(g_writeFailuresMutex);
    g_writeFailures.clear();
}

std::string currentDir() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? std::string("/") : p.string();
}

}  // namespace

FileUtils* FileUtils::getInstance() {
    static FileUtils instance;
    return &instance;
}

FileUtils::FileUtils() { resetForTesting(); }

void FileUtils::resetForTesting() {
    root_ = normalizeDir(currentDir());
    searchPaths_ = {root_};
    writable_ = defaultWritablePath();
    writableState_ = WritableState::Untried;
    writableProblem_.clear();
    beforeRename_ = nullptr;
    clearAllWriteFailures();
    std::lock_guard<std::mutex> lock(refusedMutex_);
    refused_.clear();
}

void FileUtils::setDefaultRoot(const std::string& dir) {
    root_ = normalizeDir(dir.empty() ? currentDir() : dir);
    searchPaths_ = {root_};
}

const std::string& FileUtils::getDefaultRoot() const { return root_; }

void FileUtils::addSearchPath(const std::string& path) {
    if (path.empty()) return;
    std::string dir = normalizeDir(path.front() == '/' ? path : root_ + path);
    for (const auto& existing : searchPaths_) {
        if (existing == dir) return;
    }
    searchPaths_.push_back(dir);
}

const std::vector<std::string>& FileUtils::getSearchPaths() const { return searchPaths_; }

void FileUtils::logRefusal(const std::string& name, const char* why) const {
    {
        std::lock_guard<std::mutex> lock(refusedMutex_);
        if (!refused_.insert(name).second) return;
    }
    ENGINE_WARN("refused file name \"%s\": %s", printable(name).c_str(), why);
}

std::string FileUtils::resolveUnderRoots(const std::string& name, bool wantFile,
                                         bool* refused) const {
    for (const auto& root : searchPaths_) {
        if (isNormalName(name)) {
            Steps steps = walkBelow(root, name);
            if (steps == Steps::Missing) continue;
            if (steps != Steps::Linked) {
                if (wantFile && steps != Steps::File) continue;
                return root + name;
            }
        }
        std::string candidate = fs::path(root + name).lexically_normal().string();
        if (!exists(candidate, wantFile)) continue;
        // The name itself has no ".." step; only a link can lead out of the roots.
        if (!resolvesInside(candidate, searchPaths_)) {
            logRefusal(name, "a link leads out of the asset roots");
            *refused = true;
            return "";
        }
        return candidate;
    }
    return "";
}

std::string FileUtils::resolve(const std::string& name, bool wantFile) const {
    if (name.empty()) return "";
    if (name.find('\0') != std::string::npos) {
        logRefusal(name, "it holds a NUL byte");
        return "";
    }
    if (hasDotDotStep(name)) {
        logRefusal(name, "it has a \"..\" step");
        return "";
    }
    if (name.front() == '/') {
        // Full paths are fine inside a root or the writable directory (saved copies).
        fs::path lexical = fs::path(name).lexically_normal();
        std::vector<std::string> allowed = searchPaths_;
        allowed.push_back(writable_);
        bool under = false;
        for (const auto& d : allowed) under = under || isInside(lexical, asDirPath(d));
        if (!under) {
            logRefusal(name, "a full path outside the asset roots and the writable directory");
            return "";
        }
        if (!exists(lexical.string(), wantFile)) return "";
        if (!resolvesInside(lexical, allowed)) {
            logRefusal(name, "a link leads out of the asset roots and the writable directory");
            return "";
        }
        return lexical.string();
    }
    bool refused = false;
    std::string found = resolveUnderRoots(name, wantFile, &refused);
    if (found.empty() && !refused && name.rfind("res/", 0) == 0 && name.size() > 4) {
        found = resolveUnderRoots(name.substr(4), wantFile, &refused);
    }
    return found;
}

std::string FileUtils::fullPathForFilename(const std::string& name) const {
    return resolve(name, false);
}

bool FileUtils::isFileExist(const std::string& name) const { return !resolve(name, true).empty(); }

std::string FileUtils::pathForLog(const std::string& name) const {
    std::string full = resolve(name, false);
    if (!full.empty() || name.empty() || name.front() == '/') return full.empty() ? name : full;
    std::string rel = name;
    std::string root = root_;
    if (!root.empty() && root.back() != '/') root += '/';
    bool rootHasRes = !resolve("res", false).empty();
    if (rel.rfind("res/", 0) == 0 && !rootHasRes) rel = rel.substr(4);
    return root + rel;
}

std::optional<std::string> FileUtils::getContents(const std::string& name) const {
    std::string path = resolve(name, true);
    if (path.empty()) {
        // A FIFO, a device or a socket is a read error; a folder is only not a file.
        std::string other = resolve(name, false);
        struct stat st {};
        if (!other.empty() && ::stat(other.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            ENGINE_WARN("cannot read (%s): %s", readErrorText(kNotRegularFile).c_str(),
                        printable(other, kPathLogBytes).c_str());
        return std::nullopt;
    }
    std::string data;
    int err = 0;
    if (!readAll(path, &data, &err)) {
        ENGINE_WARN("cannot read (%s): %s", readErrorText(err).c_str(),
                    printable(path, kPathLogBytes).c_str());
        return std::nullopt;
    }
    return data;
}

std::string readErrorText(int err) {
    if (err == kNotRegularFile) return "not a regular file";
    return std::strerror(err);
}

std::string FileUtils::getStringFromFile(const std::string& name) const {
    std::optional<std::string> data = getContents(name);
    return data ? std::move(*data) : std::string();
}

std::string FileUtils::defaultWritablePath() {
    // An empty or relative XDG_DATA_HOME counts as unset.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return normalizeDir(std::string(xdg) + "/tenrooms");
    std::string home;
    const char* env = std::getenv("HOME");
    if (env && env[0] == '/') {
        home = env;
    } else if (const passwd* pw = ::getpwuid(::getuid());
               pw && pw->pw_dir && pw->pw_dir[0] == '/') {
        home = pw->pw_dir;
    }
    if (home.empty()) {
        std::error_code ec;
        fs::path tmp = fs::temp_directory_path(ec);
        return normalizeDir((ec ? fs::path("/tmp") : tmp).string() + "/tenrooms-" +
                            std::to_string(::getuid()));
    }
    return normalizeDir(home + "/.local/share/tenrooms");
}

bool FileUtils::setWritablePath(const std::string& dir) {
    std::string next = dir.empty() ? defaultWritablePath() : normalizeDir(dir);
    if (next != writable_) {
        writable_ = std::move(next);
        writableState_ = WritableState::Untried;
        writableProblem_.clear();
    }
    return createWritablePath();
}

std::string FileUtils::getWritablePath() const { return writable_; }

bool FileUtils::createWritablePath() {
    if (writableState_ != WritableState::Untried) return isWritablePathUsable();
    // Every call takes an error code: a name too long, a link loop or a folder we may
    // not search must not abort the game, only turn saving off.
    std::error_code ec;
    fs::path dir = asDirPath(writable_);
    bool isDir = fs::is_directory(dir, ec);
    if (!isDir && (!ec || ec == std::errc::no_such_file_or_directory)) {
        ec.clear();
        fs::create_directories(dir, ec);
        std::error_code again;
        isDir = fs::is_directory(dir, again);
        if (!ec && again) ec = again;
    }
    // A folder we cannot write into (read-only, another owner) would fail every save.
    if (isDir && ::access(dir.c_str(), W_OK | X_OK) != 0) {
        isDir = false;
        ec = std::error_code(errno, std::generic_category());
    }
    if (isDir) {
        writableState_ = WritableState::Usable;
        writableProblem_.clear();
        return true;
    }
    writableState_ = WritableState::Unusable;
    writableProblem_ = ec ? ec.message() : std::string("not a directory");
    ENGINE_ERROR("the data directory %s cannot be used (%s): saving is off for this session",
                 printable(writable_, kPathLogBytes).c_str(), writableProblem_.c_str());
    return false;
}

bool FileUtils::writeStringToFile(const std::string& data, const std::string& fullPath) {
    const std::string& writable = writable_;
    if (!createWritablePath()) {
        // Said once per file: every save of the session would say it again.
        if (firstWriteFailure(fullPath, "saving is off")) {
            ENGINE_ERROR("not saved: %s: saving is off (the data directory %s cannot be used: %s)",
                         printable(fullPath, kPathLogBytes).c_str(),
                         printable(writable, kPathLogBytes).c_str(), writableProblem_.c_str());
        }
        return false;
    }
    bool ok = !fullPath.empty() && fullPath.front() == '/' && fullPath.back() != '/' &&
              !hasDotDotStep(fullPath) && fullPath.find('\0') == std::string::npos;
    fs::path lexical = fs::path(ok ? fullPath : std::string("/")).lexically_normal();
    ok = ok && isInside(lexical, asDirPath(writable)) && lexical != asDirPath(writable);
    if (ok) {
        // A linked sub-folder must not carry the write elsewhere.
        std::error_code ec;
        fs::path realParent = fs::weakly_canonical(lexical.parent_path(), ec);
        fs::path realWritable;
        ok = !ec && canonicalOf(asDirPath(writable), &realWritable) &&
             isInside(realParent, realWritable);
    }
    if (!ok) {
        ENGINE_ERROR("refused write to %s: only files inside the writable directory %s",
                     printable(fullPath, kPathLogBytes).c_str(),
                     printable(writable, kPathLogBytes).c_str());
        return false;
    }
    return atomicWriteFile(lexical.string(), data, beforeRename_);
}

void FileUtils::setBeforeRenameHookForTesting(bool (*hook)(const std::string& tempPath)) {
    beforeRename_ = hook;
}

bool readWholeFile(const std::string& fullPath, std::string* out, int* err) {
    int e = 0;
    bool ok = readAll(fullPath, out, &e);
    if (err) *err = e;
    return ok;
}

bool atomicWriteFile(const std::string& fullPath, const std::string& data,
                     bool (*beforeRename)(const std::string&), bool* synced) {
    if (synced) *synced = false;
    auto shown = [&fullPath] { return printable(fullPath, kPathLogBytes); };
    fs::path target(fullPath);
    std::string base = target.filename().string();
    if (fullPath.empty() || base.empty() || base == "." || base == "..") {
        ENGINE_ERROR("cannot write \"%s\": not a file path", shown().c_str());
        return false;
    }
    std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    struct stat old {};
    bool hadOld = ::stat(fullPath.c_str(), &old) == 0;
    if (hadOld && S_ISDIR(old.st_mode)) {
        logWriteFailure(fullPath, shown(), std::strerror(EISDIR));
        return false;
    }

    std::string temp = dir + "/." + base + ".tmp-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        logWriteFailure(
            fullPath, shown(),
            "temp file in " + printable(dir, kPathLogBytes) + ": " + std::strerror(err));
        return false;
    }
    auto fail = [&](const char* step, int err) {
        logWriteFailure(fullPath, shown(), std::string(step) + ": " + std::strerror(err));
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    // Keep the permissions of the file being replaced; new files stay private (0600).
    if (hadOld && ::fchmod(fd, old.st_mode & 07777) != 0) return fail("chmod", errno);
    if (!writeAll(fd, data)) return fail("write", errno);
    if (::fsync(fd) != 0) return fail("fsync", errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail("close", errno);
    if (beforeRename && !beforeRename(temp)) {
        ::unlink(temp.c_str());
        logWriteFailure(fullPath, shown(), "interrupted before the rename");
        return false;
    }
    if (::rename(temp.c_str(), fullPath.c_str()) != 0) return fail("rename", errno);
    clearWriteFailures(fullPath);

    // The new content is in place from here on; what follows only makes the rename
    // durable, and its failure does not undo the save.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int synced_ = dfd >= 0 ? ::fsync(dfd) : -1;
    int err = errno;
    if (dfd >= 0) ::close(dfd);
    // Some file systems cannot sync a directory at all; the rename is then as durable as it gets.
    bool durable = synced_ == 0 || (dfd >= 0 && (err == EINVAL || err == ENOTSUP));
    if (!durable) {
        ENGINE_WARN(
            "wrote %s, but %s %s failed (%s): the new content is in place, its "
            "durability across a power loss is not certain",
            shown().c_str(), dfd < 0 ? "opening" : "syncing", printable(dir, kPathLogBytes).c_str(),
            std::strerror(err));
    }
    if (synced) *synced = durable;
    return true;
}

bool isAtomicWriteTempName(const std::string& name) {
    // "." + a non-empty name + ".tmp-" + the six characters mkostemp puts in.
    constexpr size_t kSuffix = 5 + 6;
    if (name.size() < 1 + 1 + kSuffix || name.front() != '.') return false;
    size_t tail = name.size() - kSuffix;
    if (name.compare(tail, 5, ".tmp-") != 0) return false;
    for (size_t i = tail + 5; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c)) return false;
    }
    return true;
}

namespace {
const double g_processStart = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}();
}  // namespace

double FileUtils::processStartTime() { return g_processStart; }

int FileUtils::removeStaleTempFiles(double cutoff) {
    if (!createWritablePath()) return 0;
    int dfd = ::open(writable_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return 0;
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return 0;
    }
    int removed = 0, failed = 0;
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (!isAtomicWriteTempName(name)) continue;
        struct stat st {};
        // Not followed: a link of that name is not ours.
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        double changed = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9;
        if (changed >= cutoff) continue;
        if (::unlinkat(dfd, name.c_str(), 0) == 0)
            ++removed;
        else
            ++failed;
    }
    ::closedir(d);
    if (removed || failed) {
        std::string left = failed ? " (" + std::to_string(failed) + " could not be removed)" : "";
        ENGINE_WARN("removed %d temp files left by interrupted saves in %s%s", removed,
                    printable(writable_, kPathLogBytes).c_str(), left.c_str());
    }
    return removed;
}

}  // namespace engine
