// The file service: asset look-up through search roots, whole-file reads,
// the writable directory, and the one atomic write every saved file goes through.
//
// Asset names resolve only inside the search roots: absolute names, ".." steps
// and names that leave a root are refused (logged), never opened.
#pragma once

#include <optional>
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

    // Full path of the first root that holds `name`, or "" (no log) when none does.
    std::string fullPathForFilename(const std::string& name) const;
    bool isFileExist(const std::string& name) const;

    // Whole file by asset name (or by a path inside the writable directory).
    std::optional<std::string> getContents(const std::string& name) const;
    std::string getStringFromFile(const std::string& name) const;  // "" when missing

    // Writable directory, always ending in '/'. Created on first use.
    void setWritablePath(const std::string& dir);
    std::string getWritablePath() const;

    // Atomic write: temp file in the same directory, write, fsync, rename,
    // fsync of the directory. Returns false (and logs) on any failure; the old
    // file is then untouched. Only paths inside the writable directory are allowed.
    bool writeStringToFile(const std::string& data, const std::string& fullPath);

    // Test hook: when set, called after the temp file is written and synced and
    // before the rename; returning false simulates a crash at that moment.
    void setBeforeRenameHookForTesting(bool (*hook)(const std::string& tempPath));

private:
    FileUtils();
    std::string root_;
    std::vector<std::string> searchPaths_;
    std::string writable_;
    bool (*beforeRename_)(const std::string&) = nullptr;
};

// Atomic write to any path (used by FileUtils and the store). Same contract as above.
bool atomicWriteFile(const std::string& fullPath, const std::string& data,
                     bool (*beforeRename)(const std::string&) = nullptr);

}  // namespace engine
