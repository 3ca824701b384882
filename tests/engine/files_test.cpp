// The file service: name resolution through the search roots, the path guards,
// the writable directory and the atomic write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/XmlLimits.h"
#include "support/TestSupport.h"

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
        {"guanka/./MainScene1.csb", root / "guanka/MainScene1.csb"},
        {"guanka/MainScene1.csb/", {}},   // a file is no folder
        {"guanka/MainScene1.csb/x", {}},  // nor has anything below it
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
    EXPECT_FALSE(f->getContents("guanka"));  // a folder is not a file
    EXPECT_EQ(f->fullPathForFilename("guanka"), (root / "guanka").string());
    EXPECT_FALSE(f->isFileExist("guanka"));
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
    // A refused name reaches the log printable and cut short, however long it is.
    logs.clear();
    EXPECT_EQ(f->fullPathForFilename("../" + std::string(3000, 'n') + "\x1b[2J"), "");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_LT(logs[0].size(), 600u);
    EXPECT_EQ(logs[0].find('\x1b'), std::string::npos);
    // Links that stay inside their root are ordinary files and folders.
    EXPECT_EQ(f->getStringFromFile("ok-link.txt"), "fine");
    fs::create_directory_symlink(root / "guanka", root / "res" / "ok-dir");
    EXPECT_EQ(f->getStringFromFile("ok-dir/inside.txt"), "fine");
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
        EXPECT_TRUE(f->setWritablePath(""));  // back to the default, read from the environment
        EXPECT_EQ(f->getWritablePath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_TRUE(fs::is_directory(c.expected)) << "created when set";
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

// A disk that keeps failing (full, read-only) says so once per file and reason, not at
// every save; once a save of the file succeeds, the next failure is said again.
TEST_F(FilesTest, ARepeatedWriteFailureIsSaidOnce) {
    std::vector<std::string> errors;
    setLogSink([&](LogLevel level, const char*, const std::string& m) {
        if (level >= LogLevel::Warn) errors.push_back(m);
    });
    const std::string target = f->getWritablePath() + "guankapzBak6.xml";
    f->setBeforeRenameHookForTesting(crashBeforeRename);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(f->writeStringToFile("x", target));
    EXPECT_EQ(errors.size(), 1u);
    // Another file is its own news.
    EXPECT_FALSE(f->writeStringToFile("x", f->getWritablePath() + "guankapzBak9.xml"));
    EXPECT_EQ(errors.size(), 2u);
    f->setBeforeRenameHookForTesting(nullptr);
    ASSERT_TRUE(f->writeStringToFile("y", target));
    f->setBeforeRenameHookForTesting(crashBeforeRename);
    EXPECT_FALSE(f->writeStringToFile("z", target));
    f->setBeforeRenameHookForTesting(nullptr);
    EXPECT_EQ(errors.size(), 3u);
    EXPECT_EQ(slurp(target), "y");

    // Saving off: "not saved" once per file, too.
    put(dir / "plain", "a file, so the directory below it can never be made");
    EXPECT_FALSE(f->setWritablePath((dir / "plain" / "data").string()));
    errors.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(f->writeStringToFile("x", f->getWritablePath() + "guankapzBak6.xml"));
    EXPECT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors.back());
}

// Anything at a name that is not a regular file (a FIFO would block the open for ever)
// is a read error, logged; a folder is only no file.
TEST_F(FilesTest, AFifoIsAReadErrorNotAHang) {
    ASSERT_EQ(mkfifo((root / "guanka" / "pipe.xml").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((data / "guankapzBak10.xml").c_str(), 0600), 0);
    for (const std::string& name :
         {std::string("guanka/pipe.xml"), f->getWritablePath() + "guankapzBak10.xml"}) {
        SCOPED_TRACE(name);
        logs.clear();
        EXPECT_FALSE(f->getContents(name));
        EXPECT_EQ(logsMentioning("cannot read (not a regular file)"), 1);
        EXPECT_FALSE(f->isFileExist(name));
        EXPECT_FALSE(f->fullPathForFilename(name).empty());
    }
    std::string text;
    int err = 0;
    EXPECT_FALSE(readWholeFile((data / "guankapzBak10.xml").string(), &text, &err));
    EXPECT_EQ(err, kNotRegularFile);
    EXPECT_EQ(readErrorText(err), "not a regular file");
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

TEST_F(FilesTest, AnUnusableDataDirectoryTurnsSavingOffInsteadOfAborting) {
    put(dir / "plain.txt", "a file, not a folder");
    fs::create_directory_symlink(dir / "loop", dir / "loop");
    const std::string cases[] = {
        (dir / std::string(300, 'n') / "data").string(),  // a name too long
        (dir / "loop" / "data").string(),                 // a link loop
        (dir / "plain.txt" / "data").string(),            // a file on the way
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.substr(0, 80));
        logs.clear();
        EXPECT_FALSE(f->setWritablePath(bad));
        EXPECT_FALSE(f->isWritablePathUsable());
        EXPECT_FALSE(f->writablePathProblem().empty());
        EXPECT_EQ(f->getWritablePath(), bad + "/");
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(logs[0].find("saving is off"), std::string::npos) << logs[0];
        EXPECT_NE(logs[0].find(f->writablePathProblem()), std::string::npos) << logs[0];
        // Said once; writes are refused, not attempted.
        EXPECT_FALSE(f->createWritablePath());
        EXPECT_FALSE(f->writeStringToFile("x", f->getWritablePath() + "guankapzBak1.xml"));
        EXPECT_EQ(logsMentioning("the data directory"), 2);
        EXPECT_EQ(f->removeStaleTempFiles(), 0);
    }
    // A usable one turns saving back on.
    EXPECT_TRUE(f->setWritablePath(data.string()));
    EXPECT_TRUE(f->writeStringToFile("x", f->getWritablePath() + "guankapzBak1.xml"));

    // A home the user may not search: the default directory cannot even be looked at.
    fs::create_directories(dir / "locked" / "xdg");
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "locked", fs::perms::none);
    fs::create_directory(dir / "readonly");
    fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    EnvGuard xdg("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", (dir / "locked" / "xdg").c_str(), 1);
    int rc = testsupport::runWithoutRoot([&] {
        if (f->setWritablePath("")) return 1;
        if (f->writablePathProblem() != std::strerror(EACCES)) return 2;
        if (f->writeStringToFile("x", f->getWritablePath() + "a.xml")) return 3;
        // A folder that is there but not ours to write into.
        if (f->setWritablePath((dir / "readonly").string())) return 4;
        if (f->writablePathProblem() != std::strerror(EACCES)) return 5;
        return 0;
    });
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(rc, 0);
}

TEST_F(FilesTest, AWriteThatReplacedTheFileSaysSoEvenWhenTheDirectorySyncFails) {
    // A folder we may write into but not open for reading: the rename succeeds, the
    // directory cannot be synced afterwards.
    fs::create_directories(data / "wx");
    put(data / "wx" / "save.xml", "old");
    ASSERT_EQ(chown((data / "wx").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((data / "wx" / "save.xml").c_str(), 65534, 65534), 0);
    fs::permissions(dir, fs::perms::all);
    fs::permissions(data, fs::perms::all);
    fs::permissions(data / "wx", fs::perms::owner_write | fs::perms::owner_exec);
    int rc = testsupport::runWithoutRoot([&] {
        bool synced = true;
        if (!atomicWriteFile((data / "wx" / "save.xml").string(), "new", nullptr, &synced))
            return 1;
        return synced ? 2 : 0;
    });
    fs::permissions(data / "wx", fs::perms::owner_all);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(slurp(data / "wx" / "save.xml"), "new");
    EXPECT_EQ(listing(data / "wx"), std::vector<std::string>{"save.xml"});
}

TEST(AtomicWriteTempNames, OnlyOurOwnPattern) {
    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        {".UserDefault.xml.tmp-a1B2c3", true},
        {".guankapzBak3.xml.tmp-XyZ019", true},
        {"UserDefault.xml.tmp-a1B2c3", false},  // no leading dot
        {"..tmp-a1B2c3", false},                // no name
        {".a.tmp-a1B2c", false},                // five characters
        {".a.tmp-a1B2c34", false},              // seven
        {".a.tmp-a1B2c!", false},
        {".a.temp-a1B2c3", false},
        {"UserDefault.xml", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAtomicWriteTempName(c.name), c.ours) << c.name;
}

TEST_F(FilesTest, TempFilesLeftByAKilledSaveAreSweptAtTheNextStart) {
    const fs::path target = data / "guankapzBak1.xml";
    const std::string big(4 << 20, 'x');
    auto temps = [&] {
        int n = 0;
        for (const auto& name : listing(data)) n += isAtomicWriteTempName(name);
        return n;
    };
    // A child that saves in a loop, killed while a temp file is there; tried until a
    // kill lands between the temp file's creation and its rename.
    for (int attempt = 0; attempt < 50 && temps() == 0; ++attempt) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (;;) atomicWriteFile(target.string(), big);
        }
        for (int i = 0; i < 2000 && temps() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    ASSERT_GT(temps(), 0) << "no kill landed mid-save";
    const int killed = temps();

    // Look-alikes that are not ours, or not ours to remove.
    put(data / "notes.tmp-abcdef", "a user's file");
    put(data / "sub" / ".a.xml.tmp-abcdef", "not directly in the directory");
    fs::create_directory(data / ".d.xml.tmp-abcdef");
    put(dir / "elsewhere.txt", "kept");
    fs::create_symlink(dir / "elsewhere.txt", data / ".l.xml.tmp-abcdef");
    put(root / ".MainScene1.csb.tmp-abcdef", "in the asset root");

    // The killed child started after this process: at this process's start its temp
    // files are not old enough to be anyone's leftovers.
    EXPECT_EQ(f->removeStaleTempFiles(), 0);
    EXPECT_EQ(temps(), killed + 2);  // the folder and the link count by name only

    // At the start of a later process they are.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double later =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    put(data / ".UserDefault.xml.tmp-Fresh1", "a save still being written");
    logs.clear();
    EXPECT_EQ(f->removeStaleTempFiles(later), killed);
    EXPECT_EQ(logsMentioning("temp files left by interrupted saves"), 1);
    EXPECT_TRUE(fs::exists(data / ".UserDefault.xml.tmp-Fresh1"));
    EXPECT_TRUE(fs::exists(data / "notes.tmp-abcdef"));
    EXPECT_TRUE(fs::exists(data / "sub" / ".a.xml.tmp-abcdef"));
    EXPECT_TRUE(fs::is_directory(data / ".d.xml.tmp-abcdef"));
    EXPECT_TRUE(fs::is_symlink(data / ".l.xml.tmp-abcdef"));
    EXPECT_EQ(slurp(dir / "elsewhere.txt"), "kept");
    EXPECT_TRUE(fs::exists(root / ".MainScene1.csb.tmp-abcdef"));
    // The saved copy itself is whole: old or new content.
    if (fs::exists(target)) {
        EXPECT_EQ(fs::file_size(target), big.size());
    }
}

TEST(XmlLimits, CountsAttributesOfStartTagsOnly) {
    struct Case {
        const char* xml;
        size_t most;
    } cases[] = {
        {"<a x=\"1\" y='2'><b z=\"3\"/></a>", 2},
        {"<a v=\"x=y=z\" w='>=<'/>", 2},  // quotes hide '=' and '>'
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", 0},
        {"<!-- a=1 b=2 c=3 --><a k=\"v\"/>", 1},
        {"<a><![CDATA[ x=1 y=2 z=3 ]]></a>", 0},
        {"<!DOCTYPE a><a>text = more = text</a>", 0},
        {"<a b=\"unterminated", 1},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(maxAttributesPerElement(c.xml), c.most) << c.xml;
}

TEST(XmlLimits, HugeDocumentsAreRefusedNamingTheLimit) {
    std::string many = "<store version=\"1\"><entry";
    for (int i = 0; i < 100000; ++i) many += " a" + std::to_string(i) + "=\"1\"";
    many += "/></store>";
    std::string problem;
    EXPECT_FALSE(withinXmlLimits(many, XmlKind::LevelScript, &problem));
    EXPECT_NE(problem.find("100000 attributes, over the limit of 1024 for a level script"),
              std::string::npos)
        << problem;
    EXPECT_FALSE(
        withinXmlLimits("<store><entry a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" "
                        "g=\"7\" h=\"8\" i=\"9\" j=\"1\" k=\"1\" l=\"1\" m=\"1\" "
                        "n=\"1\" o=\"1\" p=\"1\" q=\"1\"/></store>",
                        XmlKind::Store, &problem));
    EXPECT_NE(problem.find("17 attributes, over the limit of 16 for a store file"),
              std::string::npos)
        << problem;
    EXPECT_FALSE(withinXmlLimits(std::string(5 << 20, ' '), XmlKind::LevelScript, &problem));
    EXPECT_NE(problem.find("over the limit of 4194304 bytes for a level script"), std::string::npos)
        << problem;
}

// Every XML the game ships fits its kind with room to spare (a tenth of each limit).
TEST(XmlLimits, ShippedContentIsFarInside) {
    auto kindOf = [](const fs::path& p) -> std::optional<XmlKind> {
        std::string name = p.filename().string();
        if (p.extension() == ".csb") return XmlKind::SceneFile;
        if (name.rfind("guankapz", 0) == 0 || name.rfind("guankasysbak", 0) == 0)
            return XmlKind::LevelScript;
        if (name == "tishi.xml") return XmlKind::HintScript;
        if (name.rfind("speak_str", 0) == 0) return XmlKind::DialogueScript;
        if (name == "mima.xml") return XmlKind::CodeTable;
        if (p.extension() == ".plist")
            return slurp(p).find("<particles") != std::string::npos ? XmlKind::Particles
                                                                    : XmlKind::Atlas;
        return std::nullopt;
    };
    int checked = 0;
    for (const auto& e : fs::recursive_directory_iterator(TENROOMS_RES_DIR)) {
        auto kind = e.is_regular_file() ? kindOf(e.path()) : std::nullopt;
        if (!kind) continue;
        std::string text = slurp(e.path());
        XmlLimits limits = xmlLimitsFor(*kind);
        EXPECT_LT(text.size(), limits.maxBytes / 10) << e.path();
        EXPECT_LE(maxAttributesPerElement(text), limits.maxAttributesPerElement / 2) << e.path();
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
