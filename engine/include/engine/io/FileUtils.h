// The file service: asset look-up through search roots, whole-file reads,
// the writable directory, and the one atomic write every saved file goes through.
//
// Asset names resolve only inside the search roots: names with a ".." step, full
// paths outside the roots and the writable directory, and names a link leads out of
// the roots are refused (logged once per name), never opened.
//
// Search roots are the default root followed by the added search paths, in order;
// the game adds "res" at launch, so the roots are [root, root/res]. The game names
// some assets with a "res/" prefix ("res/guanka/guankapz1.xml") and others without
// ("guanka/MainScene1.csb"); a name that starts with "res/" and is found under no root
// is tried once more without that prefix. So both forms work whether the default root
// is the checkout (which holds res/) or the asset folder itself (the desktop's --assets).
//
// The writable directory is only ever created by the explicit calls below; reading its
// path has no side effect.
//
// Depends on: base (Log). Main thread; the look-ups only read, so a loader thread may
// use them too while the roots and the writable directory stay put.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace engine {

class FileUtils {
public:
    static FileUtils* getInstance();

    // The default root (the asset directory); search paths added later are
    // resolved relative to it unless absolute. Resets the search path list to {root}.
    void setDefaultRoot(const std::string& dir);
    const std::string& getDefaultRoot() const;
    // Appends a search path ("res" → <root>/res). Missing folders are not an error.
    void addSearchPath(const std::string& path);
    const std::vector<std::string>& getSearchPaths() const;

    // Full path of the first root that holds `name` (a file or a folder), or "" (no log)
    // when none does. A full path is accepted when it lies inside a root or the
    // writable directory.
    std::string fullPathForFilename(const std::string& name) const;
    bool isFileExist(const std::string& name) const;
    // For log lines: the full path of `name` when a root holds it, else where it was
    // looked for (the default root joined with the name, without a "res/" prefix the
    // root does not have), so a message names the real file whatever --assets says.
    std::string pathForLog(const std::string& name) const;

    // Whole file by asset name (or by a path inside the writable directory).
    // A name that is simply not there gives nullopt without a log (callers name what
    // they were loading); a refused name or a read error is logged.
    std::optional<std::string> getContents(const std::string& name) const;
    std::string getStringFromFile(const std::string& name) const;  // "" when missing

    // The writable directory, always ending in '/'. Setting it (empty: the default, see
    // defaultWritablePath) creates it when missing; false when it cannot be used.
    bool setWritablePath(const std::string& dir);
    // Only the path: nothing is created or checked here.
    std::string getWritablePath() const;
    // Creates the writable directory (and its parents) when missing and checks that it is
    // a directory. Tried once per directory: an unusable one gets one log line, and every
    // write into it is then refused ("saving is off"); the game runs on without saving.
    bool createWritablePath();
    // Whether the last createWritablePath found the directory usable (false before any),
    // and why not.
    bool isWritablePathUsable() const { return writableState_ == WritableState::Usable; }
    const std::string& writablePathProblem() const { return writableProblem_; }
    // $XDG_DATA_HOME/tenrooms/ or, when that is unset, empty or relative,
    // $HOME/.local/share/tenrooms/.
    static std::string defaultWritablePath();

    // Removes the temp files ".<name>.tmp-XXXXXX" that an atomic write killed before its
    // rename left in the writable directory: only regular files of exactly that form,
    // directly in that directory, last changed before `cutoff` (seconds since the epoch;
    // by default the moment this process started, so no write still running in it or in
    // a later process is touched). Returns how many were removed; logs one line if any.
    int removeStaleTempFiles(double cutoff = processStartTime());
    // Wall-clock time at which this process started (seconds since the epoch).
    static double processStartTime();

    // Atomic write: temp file in the same directory, write, fsync, rename,
    // fsync of the directory. Returns true once the new content is in place, false (and
    // logs) when it is not; the old file is then untouched. Only paths inside a usable
    // writable directory are allowed.
    bool writeStringToFile(const std::string& data, const std::string& fullPath);

    // Test hook: when set, called after the temp file is written and synced and
    // before the rename; returning false simulates a crash at that moment.
    void setBeforeRenameHookForTesting(bool (*hook)(const std::string& tempPath));
    // The hook above, so other writers (the store) honour it too.
    bool (*getBeforeRenameHookForTesting() const)(const std::string&) { return beforeRename_; }

    // Test hook: back to a fresh service (root = current directory, no added paths,
    // default writable directory re-read from the environment, no hook, refusals
    // logged again).
    void resetForTesting();

private:
    FileUtils();
    // Resolves `name` under the roots (or as an allowed full path); "" when absent
    // or refused. `wantFile` skips folders.
    std::string resolve(const std::string& name, bool wantFile) const;
    std::string resolveUnderRoots(const std::string& name, bool wantFile, bool* refused) const;
    void logRefusal(const std::string& name, const char* why) const;

    std::string root_;
    std::vector<std::string> searchPaths_;
    enum class WritableState { Untried, Usable, Unusable };
    std::string writable_;
    WritableState writableState_ = WritableState::Untried;
    std::string writableProblem_;
    bool (*beforeRename_)(const std::string&) = nullptr;
    mutable std::mutex refusedMutex_;
    mutable std::set<std::string> refused_;  // names already logged as refused
};

// The error readWholeFile gives for a name that is there but is no regular file (a FIFO,
// a device, a socket; a folder gives EISDIR). Such a file is never read: opening a FIFO
// for reading would wait for a writer for ever.
constexpr int kNotRegularFile = -1;
// Reads a whole regular file by full path (no root checks): false with the OS error (or
// kNotRegularFile) in *err.
bool readWholeFile(const std::string& fullPath, std::string* out, int* err);
// strerror for an error of readWholeFile, with kNotRegularFile said in words.
std::string readErrorText(int err);

// Atomic write to any path (used by FileUtils and the store). True once the new content
// has replaced the file (readers see it), false when it has not: then the old file is
// untouched and nothing is left behind. A failure to sync the directory after the rename
// is logged and reported through *synced (the save happened, its durability across a
// power loss is not certain); callers must not treat it as a lost save.
bool atomicWriteFile(const std::string& fullPath, const std::string& data,
                     bool (*beforeRename)(const std::string&) = nullptr, bool* synced = nullptr);

// Whether a file name is one of the atomic write's temp files (".<name>.tmp-XXXXXX").
bool isAtomicWriteTempName(const std::string& fileName);

}  // namespace engine
