// The file service and the key-value store: path guards, the atomic write,
// a crash before the rename, a corrupt store file kept aside.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/assets/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/storage/UserDefault.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tenrooms-files-XXXXXX";
        dir = mkdtemp(tmpl);
        root = dir / "assets";
        data = dir / "data";
        put(root / "guanka" / "MainScene1.csb", "scene");
        put(root / "res" / "guanka" / "guankapz1.xml", "script");
        put(dir / "secret.txt", "secret");
        auto* f = FileUtils::getInstance();
        f->setDefaultRoot(root.string());
        f->addSearchPath("res");
        f->setWritablePath(data.string());
        f->setBeforeRenameHookForTesting(nullptr);
        UserDefault::getInstance()->setFilePathForTesting("");
        old = setLogSink([this](LogLevel, const char*, const std::string& m) { logs.push_back(m); });
    }
    void TearDown() override {
        setLogSink(old);
        FileUtils::getInstance()->setBeforeRenameHookForTesting(nullptr);
        fs::remove_all(dir);
    }
    bool logged(const std::string& part) const {
        for (auto& l : logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    fs::path dir, root, data;
    std::vector<std::string> logs;
    LogSink old;
};

TEST_F(FilesTest, BothNameFormsResolveAndEscapesAreRefused) {
    auto* f = FileUtils::getInstance();
    EXPECT_EQ(f->getStringFromFile("guanka/MainScene1.csb"), "scene");
    EXPECT_EQ(f->getStringFromFile("res/guanka/guankapz1.xml"), "script");
    EXPECT_EQ(f->getStringFromFile("guanka/guankapz1.xml"), "script");  // found under res/
    fs::create_symlink(dir / "secret.txt", root / "link.txt");
    for (const char* bad : {"../secret.txt", "guanka/../../secret.txt", "/etc/passwd", "link.txt"}) {
        EXPECT_FALSE(f->getContents(bad)) << bad;
    }
    EXPECT_TRUE(logged("refused"));
    // A full path inside the writable directory reads (saved rooms are read that way).
    put(data / "guankapzBak3.xml", "saved");
    EXPECT_EQ(f->getStringFromFile(f->getWritablePath() + "guankapzBak3.xml"), "saved");
}

TEST_F(FilesTest, WritesStayInTheWritableDirectoryAndAreAtomic) {
    auto* f = FileUtils::getInstance();
    std::string target = f->getWritablePath() + "guankapzBak2.xml";
    ASSERT_TRUE(f->writeStringToFile("first", target));
    EXPECT_FALSE(f->writeStringToFile("x", (dir / "outside.txt").string()));
    EXPECT_FALSE(f->writeStringToFile("x", f->getWritablePath() + "../outside.txt"));
    EXPECT_FALSE(fs::exists(dir / "outside.txt"));
    // A crash after the temp file is written, before the rename: the old copy survives whole.
    f->setBeforeRenameHookForTesting([](const std::string&) { return false; });
    EXPECT_FALSE(f->writeStringToFile("second, much longer text", target));
    EXPECT_EQ(slurp(target), "first");
}

TEST_F(FilesTest, EmptyXdgDataHomeCountsAsUnset) {
    auto* f = FileUtils::getInstance();
    f->setWritablePath("");
    std::string home = (dir / "home").string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(f->getWritablePath(), home + "/.local/share/tenrooms/");
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    EXPECT_EQ(f->getWritablePath(), (dir / "xdg").string() + "/tenrooms/");
    unsetenv("XDG_DATA_HOME");
    f->setWritablePath(data.string());
}

TEST_F(FilesTest, StoreRoundTripsEveryTypeAndSavesOnEachWrite) {
    auto* u = UserDefault::getInstance();
    u->reload();
    u->setBoolForKey("lv1", true);
    u->setIntegerForKey("count", -42);
    u->setFloatForKey("EffectsVolume", 0.000001f);
    u->setStringForKey("yuyan", "JP");
    u->setStringForKey("odd", "引号\"<&>'日本語");
    u->reload();  // nothing flushed by hand: every write is already on disk
    EXPECT_TRUE(u->getBoolForKey("lv1"));
    EXPECT_EQ(u->getIntegerForKey("count"), -42);
    EXPECT_EQ(u->getFloatForKey("EffectsVolume"), 0.000001f);  // bit-exact
    EXPECT_EQ(u->getStringForKey("yuyan"), "JP");
    EXPECT_EQ(u->getStringForKey("odd"), "引号\"<&>'日本語");
    // Fallbacks: absent keys and other types.
    EXPECT_TRUE(u->getBoolForKey("lv11", true));
    EXPECT_FALSE(u->getBoolForKey("yuyan"));
    EXPECT_EQ(u->getStringForKey("lv1", "fb"), "fb");
    EXPECT_EQ(u->getIntegerForKey("missing", 7), 7);
}

TEST_F(FilesTest, CrashBeforeRenameKeepsTheOldStore) {
    auto* u = UserDefault::getInstance();
    u->reload();
    u->setStringForKey("yuyan", "CN");
    FileUtils::getInstance()->setBeforeRenameHookForTesting([](const std::string&) { return false; });
    u->setStringForKey("yuyan", "EN");
    EXPECT_FALSE(u->lastSaveOk());
    FileUtils::getInstance()->setBeforeRenameHookForTesting(nullptr);
    u->reload();
    EXPECT_EQ(u->getStringForKey("yuyan"), "CN");
}

TEST_F(FilesTest, CorruptStoreIsKeptAsideAndReported) {
    auto* u = UserDefault::getInstance();
    std::string path = u->getFilePath();
    put(path, "<store><entry key=\"lv1\" type=\"bool\" value=\"true\"/>");  // cut short
    put(path + ".corrupt-1", "an earlier one");
    u->reload();
    EXPECT_FALSE(u->hasKey("lv1"));
    EXPECT_TRUE(u->keys().empty());
    EXPECT_EQ(slurp(path + ".corrupt-2"), "<store><entry key=\"lv1\" type=\"bool\" value=\"true\"/>");
    EXPECT_EQ(slurp(path + ".corrupt-1"), "an earlier one");
    EXPECT_TRUE(logged("kept aside"));
    u->setBoolForKey("lv1", true);
    u->reload();
    EXPECT_TRUE(u->getBoolForKey("lv1"));
}

}  // namespace
