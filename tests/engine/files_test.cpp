// The file service: name resolution through the search roots, the path guards,
// the writable directory and the atomic write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/TestSupport.h"
#include "engine/assets/FileUtils.h"
#include "engine/base/Log.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

using testsupport::slurp;

using testsupport::put;

// Names of the files in a directory (to catch leftover temp files).
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Restores an environment variable when the test ends.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvGuard() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A temp tree: <dir>/assets is the default root (with res/ added), <dir>/data the
// writable directory, <dir>/secret.txt something outside both.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tenrooms-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        root = dir / "assets";
        data = dir / "data";
        put(root / "guanka" / "MainScene1.csb", "scene");
        put(root / "res" / "guanka" / "guankapz1.xml", "script");
        put(root / "both.txt", "first root");
        put(root / "res" / "both.txt", "second root");
        put(dir / "secret.txt", "secret");
        f = FileUtils::getInstance();
        f->resetForTesting();
        f->setDefaultRoot(root.string());
        f->addSearchPath("res");
        f->setWritablePath(data.string());
        old =
            setLogSink([this](LogLevel, const char*, const std::string& m) { logs.push_back(m); });
    }
    void TearDown() override {
        setLogSink(old);
        f->resetForTesting();
        fs::remove_all(dir);
    }
    int logsMentioning(const std::string& part) const {
        int n = 0;
        for (const auto& l : logs) n += l.find(part) != std::string::npos;
        return n;
    }

    fs::path dir, root, data;
    FileUtils* f = nullptr;
    std::vector<std::string> logs;
    LogSink old;
};

TEST_F(FilesTest, BothNameFormsResolveInRootOrder) {
    struct Case {
        const char* name;
        fs::path expected;  // empty: not found
    } cases[] = {
        {"guanka/MainScene1.csb", root / "guanka/MainScene1.csb"},
        {"res/guanka/guankapz1.xml", root / "res/guanka/guankapz1.xml"},
        {"guanka/guankapz1.xml", root / "res/guanka/guankapz1.xml"},    // under the res root
        {"res/guanka/MainScene1.csb", root / "guanka/MainScene1.csb"},  // "res/" dropped
        {"./guanka//MainScene1.csb", root / "guanka/MainScene1.csb"},
        {"both.txt", root / "both.txt"},  // the default root comes first
        {"missing.xml", {}},
        {"res/missing.xml", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f->fullPathForFilename(c.name), c.expected.string()) << c.name;
        EXPECT_EQ(f->isFileExist(c.name), !c.expected.empty()) << c.name;
    }
    EXPECT_EQ(f->getStringFromFile("res/guanka/guankapz1.xml"), "script");
    EXPECT_EQ(f->getStringFromFile("both.txt"), "first root");
    EXPECT_FALSE(f->getContents("missing.xml"));
    EXPECT_FALSE(f->getContents("guanka"));     // a folder is not a file
    EXPECT_TRUE(logs.empty()) << logs.front();  // plain misses are the caller's to report

    // The desktop's --assets points the default root at the asset folder itself.
    f->setDefaultRoot((root / "res").string());
    f->addSearchPath("res");
    EXPECT_EQ(f->getStringFromFile("res/guanka/guankapz1.xml"), "script");
    EXPECT_EQ(f->getStringFromFile("guanka/guankapz1.xml"), "script");
    EXPECT_EQ(f->getSearchPaths(), (std::vector<std::string>{(root / "res").string() + "/",
                                                             (root / "res/res").string() + "/"}));
}

TEST_F(FilesTest, NamesThatLeaveTheRootsAreRefusedAndLoggedOnce) {
    fs::create_symlink(dir / "secret.txt", root / "link.txt");
    fs::create_directory_symlink(dir, root / "res" / "linkdir");
    put(root / "guanka" / "inside.txt", "fine");
    fs::create_symlink(root / "guanka" / "inside.txt", root / "res" / "ok-link.txt");

    const std::string secretFull = (dir / "secret.txt").string();
    const std::string viaDotDot = (data / ".." / "secret.txt").string();
    const char* refused[] = {
        "../secret.txt",
        "guanka/../../secret.txt",
        "guanka/../MainScene1.csb",  // stays inside, but any ".." step is refused
        "res/../../secret.txt",
        "/etc/passwd",
        secretFull.c_str(),
        viaDotDot.c_str(),
        "link.txt",
        "linkdir/secret.txt",
        "res/linkdir/secret.txt",
    };
    for (const char* name : refused) {
        logs.clear();
        EXPECT_EQ(f->fullPathForFilename(name), "") << name;
        EXPECT_FALSE(f->isFileExist(name)) << name;
        EXPECT_FALSE(f->getContents(name)) << name;
        EXPECT_EQ(logsMentioning(std::string("\"") + name + "\""), 1) << name;
    }
    // Links that stay inside their root are ordinary files.
    EXPECT_EQ(f->getStringFromFile("ok-link.txt"), "fine");
}

TEST_F(FilesTest, FullPathsReadOnlyInsideARootOrTheWritableDirectory) {
    put(data / "guankapzBak3.xml", "saved");
    EXPECT_EQ(f->getStringFromFile(f->getWritablePath() + "guankapzBak3.xml"), "saved");
    const std::string inRoot = (root / "res/guanka/guankapz1.xml").string();
    EXPECT_EQ(f->fullPathForFilename(inRoot), inRoot);
    EXPECT_EQ(f->getStringFromFile(inRoot), "script");
    // A link in the writable directory does not open what lies outside it.
    fs::create_symlink(dir / "secret.txt", data / "leak.xml");
    EXPECT_FALSE(f->getContents(f->getWritablePath() + "leak.xml"));
    EXPECT_EQ(logsMentioning("leak.xml"), 1);
}

TEST_F(FilesTest, WritableDirectoryFollowsTheEnvironment) {
    EnvGuard home("HOME"), xdg("XDG_DATA_HOME");
    const std::string homeDir = (dir / "home").string();
    setenv("HOME", homeDir.c_str(), 1);
    const std::string fromHome = homeDir + "/.local/share/tenrooms/";
    const std::string xdgDir = (dir / "xdg").string();
    struct Case {
        const char* xdg;  // nullptr: unset
        std::string expected;
    } cases[] = {
        {nullptr, fromHome},
        {"", fromHome},              // empty counts as unset
        {"relative/dir", fromHome},  // so does a relative one
        {xdgDir.c_str(), xdgDir + "/tenrooms/"},
    };
    for (const auto& c : cases) {
        if (c.xdg)
            setenv("XDG_DATA_HOME", c.xdg, 1);
        else
            unsetenv("XDG_DATA_HOME");
        f->setWritablePath("");  // back to the default, read from the environment now
        EXPECT_EQ(f->getWritablePath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_TRUE(fs::is_directory(c.expected)) << "created on first use";
    }
    f->setWritablePath(data.string() + "//");
    EXPECT_EQ(f->getWritablePath(), data.string() + "/");
}

std::string g_seenTemp;
std::string g_seenTempContents;
bool crashBeforeRename(const std::string& tempPath) {
    g_seenTemp = tempPath;
    g_seenTempContents = slurp(tempPath);
    return false;
}

TEST_F(FilesTest, AtomicWriteReplacesWholeOrNotAtAll) {
    const std::string target = f->getWritablePath() + "guankapzBak2.xml";
    ASSERT_TRUE(f->writeStringToFile("first", target));
    ASSERT_TRUE(f->writeStringToFile("second", target));
    EXPECT_EQ(slurp(target), "second");
    EXPECT_EQ(listing(data), std::vector<std::string>{"guankapzBak2.xml"});

    // A crash after the temp file is complete and synced, before the rename.
    f->setBeforeRenameHookForTesting(crashBeforeRename);
    EXPECT_FALSE(f->writeStringToFile("third, much longer than before", target));
    f->setBeforeRenameHookForTesting(nullptr);
    EXPECT_EQ(fs::path(g_seenTemp).parent_path(), data);
    EXPECT_EQ(g_seenTempContents, "third, much longer than before");
    EXPECT_EQ(slurp(target), "second");
    EXPECT_EQ(listing(data), std::vector<std::string>{"guankapzBak2.xml"});

    // Failures name the file and the OS error and leave nothing behind.
    fs::create_directory(data / "taken");
    put(data / "taken" / "keep.txt", "kept");
    logs.clear();
    EXPECT_FALSE(f->writeStringToFile("x", f->getWritablePath() + "taken"));
    EXPECT_EQ(logsMentioning("taken: Is a directory"), 1);
    EXPECT_EQ(slurp(data / "taken" / "keep.txt"), "kept");
    logs.clear();
    EXPECT_FALSE(f->writeStringToFile("x", f->getWritablePath() + "nosuchdir/file.xml"));
    EXPECT_EQ(logsMentioning("nosuchdir/file.xml"), 1);
    EXPECT_EQ(logsMentioning("No such file or directory"), 1);
    EXPECT_EQ(listing(data), (std::vector<std::string>{"guankapzBak2.xml", "taken"}));
}

TEST_F(FilesTest, WritesOutsideTheWritableDirectoryAreRefused) {
    fs::create_directories(data);
    fs::create_directory_symlink(dir, data / "out");
    const std::string w = f->getWritablePath();
    const std::string refused[] = {
        (dir / "outside.txt").string(),
        w + "../outside.txt",
        w + "sub/../../outside.txt",
        w + "out/outside.txt",  // through a linked folder
        "outside.txt",          // relative
        w,                      // the directory itself
        (root / "outside.txt").string(),
    };
    for (const auto& path : refused) {
        logs.clear();
        EXPECT_FALSE(f->writeStringToFile("x", path)) << path;
        EXPECT_EQ(logsMentioning("refused write to " + path), 1) << path;
    }
    EXPECT_FALSE(fs::exists(dir / "outside.txt"));
    EXPECT_FALSE(fs::exists(root / "outside.txt"));
    EXPECT_FALSE(fs::exists("outside.txt"));
}

}  // namespace
