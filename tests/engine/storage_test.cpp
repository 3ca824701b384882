// The key-value store: typed round trips through the file, fallbacks, saving on
// every set, a crash before the rename, damaged store files kept aside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <variant>

#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/storage/UserDefault.h"
#include "support/TestSupport.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

using testsupport::slurp;

using testsupport::put;

// A fresh writable directory per test; the store reads from it.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tenrooms-store-XXXXXX";
        // mkdtemp writes the final name over the X's, so the template must be a writable array and
        // not a literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        FileUtils::getInstance()->resetForTesting();
        FileUtils::getInstance()->setWritablePath(dir.string());
        // The sink captures this fixture, so the previous one is kept and put back in TearDown
        // before the fixture goes away.
        old =
            setLogSink([this](LogLevel, const char*, const std::string& m) { logs.push_back(m); });
        // The store is one shared object. The writable path is set before this point, and the
        // assertion below confirms that the store now points into this test's own directory.
        u = UserDefault::getInstance();
        u->setFilePathForTesting("");
        file = dir / "UserDefault.xml";
        ASSERT_EQ(u->getFilePath(), file.string());
    }
    void TearDown() override {
        setLogSink(old);
        FileUtils::getInstance()->resetForTesting();
        fs::remove_all(dir);
    }
    // Counts messages, not occurrences: a message that holds the part twice still adds one.
    int logsMentioning(const std::string& part) const {
        int n = 0;
        for (const auto& l : logs) n += l.find(part) != std::string::npos;
        return n;
    }
    // Directory iteration has no fixed order, so the names are sorted to compare as a list. Tests
    // use this to show that no temporary or set-aside file was left behind.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir, file;
    UserDefault* u = nullptr;
    std::vector<std::string> logs;
    LogSink old;
};

using Value = std::variant<bool, int, float, std::string>;

// get_if gives null for every alternative but the one held, so exactly one setter runs.
void setValue(UserDefault* u, const std::string& key, const Value& v) {
    if (auto* b = std::get_if<bool>(&v)) u->setBoolForKey(key.c_str(), *b);
    if (auto* i = std::get_if<int>(&v)) u->setIntegerForKey(key.c_str(), *i);
    if (auto* f = std::get_if<float>(&v)) u->setFloatForKey(key.c_str(), *f);
    if (auto* s = std::get_if<std::string>(&v)) u->setStringForKey(key.c_str(), *s);
}

// Reads with a fallback of the other extreme, so a fallback can never pass for the value.
void expectValue(UserDefault* u, const std::string& key, const Value& v) {
    const char* k = key.c_str();
    if (auto* b = std::get_if<bool>(&v)) {
        EXPECT_EQ(u->getBoolForKey(k, !*b), *b) << key;
    } else if (auto* i = std::get_if<int>(&v)) {
        // Flipping every bit always gives a different number: 7 falls back to -8, and the largest
        // int to the smallest.
        EXPECT_EQ(u->getIntegerForKey(k, ~*i), *i) << key;
    } else if (auto* f = std::get_if<float>(&v)) {
        // Bits are compared because == would fail for NaN, which never equals itself, and would
        // let -0 pass for 0.
        EXPECT_EQ(std::bit_cast<uint32_t>(u->getFloatForKey(k, 12345.f)),
                  std::bit_cast<uint32_t>(*f))
            << key;
    } else {
        EXPECT_EQ(u->getStringForKey(k, "fb"), std::get<std::string>(v)) << key;
    }
}

TEST_F(StoreTest, EveryTypeRoundTripsThroughTheFileWithoutAFlush) {
    const std::vector<std::pair<std::string, Value>> table = {
        {"lv1", true},
        {"lv2", false},
        {"int.max", std::numeric_limits<int>::max()},
        {"int.min", std::numeric_limits<int>::min()},
        {"EffectsVolume", 0.8f},
        {"tiny", 0.000001f},
        {"third", 1.f / 3.f},
        {"denormal", std::numeric_limits<float>::denorm_min()},
        {"big", std::numeric_limits<float>::max()},
        {"negzero", -0.f},
        {"inf", std::numeric_limits<float>::infinity()},
        {"nan", std::numeric_limits<float>::quiet_NaN()},
        {"yuyan", std::string("moren")},
        {"beijiyuyan", std::string()},
        {"cjk", std::string("简体中文 繁體中文 日本語かな")},
        {"markup", std::string("say \"hi\" & 'bye' <b>&amp;</b>")},
        {"spaces", std::string("   ")},
        {"lines", std::string(" a\tb\nc ")},
        {"crlf", std::string("one\r\ntwo\r")},
        {"control", std::string("\x01\x1f\x7f", 3)},
        {"notutf8", std::string("\xff\xfe\xc3", 3)},
        {"key with \"quotes\" <&>", std::string("odd key")},
        {"Yuyan", std::string("keys are case-sensitive")},
    };
    for (const auto& [key, v] : table) setValue(u, key, v);
    EXPECT_EQ(u->flushCount(), int(table.size()));  // each set saved
    EXPECT_TRUE(u->lastSaveOk());

    u->reload();
    for (const auto& [key, v] : table) expectValue(u, key, v);
    std::vector<std::string> expectedKeys;
    expectedKeys.reserve(table.size());
    for (const auto& [key, v] : table) expectedKeys.push_back(key);
    std::sort(expectedKeys.begin(), expectedKeys.end());
    EXPECT_EQ(u->keys(), expectedKeys);
    EXPECT_TRUE(logs.empty()) << logs.front();

    // The file stays readable: text as it is, one typed entry per key.
    std::string xml = slurp(file);
    EXPECT_NE(xml.find("简体中文 繁體中文 日本語かな"), std::string::npos);
    EXPECT_NE(xml.find("key=\"EffectsVolume\" type=\"float\" value=\"0.8\""), std::string::npos);
    EXPECT_EQ(listing(), std::vector<std::string>{"UserDefault.xml"});

    // The play driver compares by type and text.
    EXPECT_EQ(u->typeOf("tiny"), UserDefault::Type::Float);
    EXPECT_EQ(u->textOf("tiny"), "1e-06");
    EXPECT_EQ(u->textOf("lv1"), "true");
    EXPECT_EQ(u->typeOf("absent"), std::nullopt);
}

TEST_F(StoreTest, AbsentKeysAndOtherTypesGiveTheFallback) {
    u->setBoolForKey("lv1", true);
    u->setIntegerForKey("count", 7);
    u->setFloatForKey("EffectsVolume", 0.5f);
    u->setStringForKey("yuyan", "CN");

    // Defaults of an absent key.
    EXPECT_FALSE(u->getBoolForKey("lv11"));
    EXPECT_EQ(u->getIntegerForKey("lv11"), 0);
    EXPECT_EQ(u->getFloatForKey("lv11"), 0.f);
    EXPECT_EQ(u->getStringForKey("lv11"), "");
    EXPECT_TRUE(u->getBoolForKey("lv11", true));
    EXPECT_FALSE(u->hasKey("lv11"));
    // A null key reads as absent and gives the fallback.
    EXPECT_TRUE(u->getBoolForKey(nullptr, true));

    // Another type: the fallback, logged once per key.
    EXPECT_TRUE(u->getBoolForKey("yuyan", true));
    EXPECT_FALSE(u->getBoolForKey("count", false));
    // The fallback -1 differs from what a conversion would give: true would become 1, and 0.5 in
    // the next check would become 0.
    EXPECT_EQ(u->getIntegerForKey("lv1", -1), -1);
    EXPECT_EQ(u->getIntegerForKey("EffectsVolume", -1), -1);
    EXPECT_EQ(u->getStringForKey("lv1", "fb"), "fb");
    EXPECT_EQ(u->getStringForKey("count", "fb"), "fb");
    EXPECT_EQ(u->getFloatForKey("yuyan", 2.f), 2.f);
    // The int 7 is read as 7.0 instead of giving the fallback 2. The reverse, float to int, was
    // refused above.
    EXPECT_EQ(u->getFloatForKey("count", 2.f), 7.f);  // the one widening
    EXPECT_TRUE(u->getBoolForKey("yuyan", true));
    // Three reads of this key asked for the wrong type, two as bool and one as float, yet they
    // share one message.
    EXPECT_EQ(logsMentioning("\"yuyan\" holds a string"), 1);

    // Setting another type replaces the entry.
    u->setIntegerForKey("yuyan", 3);
    u->reload();
    EXPECT_EQ(u->typeOf("yuyan"), UserDefault::Type::Int);
    EXPECT_EQ(u->getStringForKey("yuyan", "fb"), "fb");
}

TEST_F(StoreTest, KeysThatCannotBeStoredAreRefused) {
    u->setBoolForKey("isExisted", true);
    // Taken after the one valid set, so that any save made by a refused key would show as a
    // difference.
    const int saves = u->flushCount();
    // The cast is needed because all elements of the braced list must have one type, and a bare
    // nullptr has its own.
    for (const char* key : {static_cast<const char*>(nullptr), "", "a\nb", "tab\tkey", "\xff"}) {
        u->setStringForKey(key, "x");
    }
    EXPECT_EQ(u->keys(), std::vector<std::string>{"isExisted"});
    EXPECT_EQ(u->flushCount(), saves);
    // One message for each of the five calls.
    EXPECT_EQ(logsMentioning("refused key"), 5);
}

TEST_F(StoreTest, DeleteAndFlushReachTheDisk) {
    u->setBoolForKey("lv1", true);
    u->setBoolForKey("lv2", false);
    u->deleteValueForKey("lv2");
    // Read after the delete, so the difference of one below belongs to the flush alone.
    const int saves = u->flushCount();
    u->flush();  // writes even when nothing changed
    EXPECT_EQ(u->flushCount(), saves + 1);
    u->reload();
    EXPECT_EQ(u->keys(), std::vector<std::string>{"lv1"});
}

// A run's own language is read like the stored one but never reaches the file, even
// through saves of other keys; the run's own choice ends it and is stored.
TEST_F(StoreTest, ASessionStringIsReadButNeverSaved) {
    u->setStringForKey("yuyan", "JP");
    u->setSessionStringForKey("yuyan", "EN");
    EXPECT_EQ(u->getStringForKey("yuyan"), "EN");
    u->setBoolForKey("lv2", true);  // a save while the session value is read
    u->flush();
    EXPECT_EQ(slurp(file.string()).find("EN"), std::string::npos);
    u->reload();  // what a killed run leaves: the file as it was
    EXPECT_EQ(u->getStringForKey("yuyan"), "EN");
    u->setFilePathForTesting("");
    EXPECT_EQ(u->getStringForKey("yuyan"), "JP");

    u->setSessionStringForKey("yuyan", "EN");
    u->setStringForKey("yuyan", "TW");  // the player picks one: stored, the session ends
    EXPECT_EQ(u->getStringForKey("yuyan"), "TW");
    u->setFilePathForTesting("");
    EXPECT_EQ(u->getStringForKey("yuyan"), "TW");
    u->setSessionStringForKey("yuyan", "EN");
    u->deleteValueForKey("yuyan");
    EXPECT_EQ(u->getStringForKey("yuyan", "fb"), "fb");
}

// A global, since the hook is a free function with no other place to leave what it read.
std::string g_tempSeen;
// Runs when the temporary file is written but has not yet replaced the store. Returning false
// makes the save fail at that point.
bool crashBeforeRename(const std::string& tempPath) {
    g_tempSeen = slurp(tempPath);
    return false;
}

TEST_F(StoreTest, CrashBeforeTheRenameKeepsTheOldFileAndValues) {
    u->setStringForKey("yuyan", "CN");
    u->setBoolForKey("lv2", false);
    const std::string before = slurp(file);

    FileUtils::getInstance()->setBeforeRenameHookForTesting(crashBeforeRename);
    // Both sets fail to save. The hook overwrites its copy each time, so the check below sees the
    // second save, which still holds EN because a save writes the whole store and not just the
    // changed key.
    u->setStringForKey("yuyan", "EN");
    u->setBoolForKey("lv2", true);
    FileUtils::getInstance()->setBeforeRenameHookForTesting(nullptr);
    EXPECT_FALSE(u->lastSaveOk());
    EXPECT_NE(g_tempSeen.find("value=\"EN\""), std::string::npos);  // the new file was whole
    EXPECT_EQ(u->getStringForKey("yuyan"), "EN");                   // memory keeps the value
    EXPECT_EQ(slurp(file), before);
    // The failed saves also cleaned up their temporary files.
    EXPECT_EQ(listing(), std::vector<std::string>{"UserDefault.xml"});

    UserDefault::getInstance()->reload();  // the next launch
    EXPECT_EQ(u->getStringForKey("yuyan"), "CN");
    // The fallback is true, so false can only be the value stored before the failed saves.
    EXPECT_FALSE(u->getBoolForKey("lv2", true));

    // After a failed save, setting the same value again still saves it.
    FileUtils::getInstance()->setBeforeRenameHookForTesting(crashBeforeRename);
    u->setStringForKey("yuyan", "EN");
    FileUtils::getInstance()->setBeforeRenameHookForTesting(nullptr);
    // Memory already holds EN while the file still says CN. A store that skipped every set of an
    // equal value would never bring the two together.
    u->setStringForKey("yuyan", "EN");
    EXPECT_TRUE(u->lastSaveOk());
    u->reload();
    EXPECT_EQ(u->getStringForKey("yuyan"), "EN");
}

// One element with `n` attributes of distinct short names, under a megabyte.
std::string manyAttributes(int n) {
    std::string out = "<store version=\"1\"><entry";
    for (int i = 0; i < n; ++i) {
        std::string name;
        // Writes i in base 36, lowest digit first: 0 gives "a", 36 gives "ab" and 37 gives "bb".
        // The test for an empty name makes the loop run once for 0. The fixed "a" put in front
        // below keeps a name from starting with a digit, which XML does not allow.
        for (int v = i; v || name.empty(); v /= 36)
            name += "abcdefghijklmnopqrstuvwxyz0123456789"[v % 36];
        out += " a" + name + "=\"\"";
    }
    return out + "/></store>";
}

TEST_F(StoreTest, AStoreFileThatDoesNotParseIsKeptAside) {
    const std::string earlier = file.string() + ".corrupt-1";
    const std::string aside = file.string() + ".corrupt-2";
    struct Case {
        const char* what;
        std::string bytes;
        const char* problem;  // part of the logged reason
    } cases[] = {
        {"cut short", "<?xml version=\"1.0\"?>\n<store>\n<entry key=\"lv1\" type=\"bool\"",
         "Line number=3"},
        {"empty", "", "EMPTY_DOCUMENT"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "Error"},
        {"another root", "<settings><entry key=\"lv1\" type=\"bool\" value=\"true\"/></settings>",
         "root element"},
        // Refused before the parser, which would take half a minute over it.
        {"100,000 attributes", manyAttributes(100000),
         "an element with 100000 attributes, over the limit of 16 for a store file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        put(file, c.bytes);
        put(earlier, "an earlier one");
        logs.clear();
        u->reload();
        EXPECT_TRUE(u->keys().empty());
        EXPECT_EQ(slurp(aside), c.bytes);
        EXPECT_EQ(slurp(earlier), "an earlier one");
        EXPECT_FALSE(fs::exists(file));
        ASSERT_EQ(logs.size(), 1u);
        // The reason first, the path last: a long data directory must not cut off the reason.
        EXPECT_EQ(logs[0].rfind("store file cannot be read (", 0), 0u) << logs[0];
        EXPECT_NE(logs[0].find(": " + file.string()), std::string::npos) << logs[0];
        EXPECT_NE(logs[0].find(aside), std::string::npos) << logs[0];
        EXPECT_NE(logs[0].find(c.problem), std::string::npos) << logs[0];

        // The store carries on and saves a good file next to the kept one.
        u->setBoolForKey("lv1", true);
        u->reload();
        EXPECT_TRUE(u->getBoolForKey("lv1"));
        EXPECT_EQ(slurp(aside), c.bytes);
    }
}

// A store that cannot be opened may be whole: it is never moved, never saved over, and
// read again at the next launch.
TEST_F(StoreTest, AStoreThatCannotBeOpenedIsLeftInPlaceAndNotSavedOver) {
    const std::string good =
        "<?xml version=\"1.0\"?>\n<store version=\"1\">\n"
        "    <entry key=\"lv5\" type=\"bool\" value=\"true\"/>\n</store>\n";
    // Each case breaks the open, reloads, checks the session, and mends what it broke.
    auto session = [&](const std::string& error) {
        EXPECT_TRUE(u->keys().empty());
        EXPECT_EQ(logsMentioning("store file cannot be read (" + error + "); left in place"), 1)
            << (logs.empty() ? "" : logs[0]);
        u->setBoolForKey("lv1", true);  // the first-run defaults of this session
        u->setBoolForKey("lv5", false);
        EXPECT_FALSE(u->lastSaveOk());
        EXPECT_EQ(logsMentioning("store not saved"), 1);  // once, not once per set
    };
    {
        SCOPED_TRACE("a folder where the file should be");
        fs::create_directories(file);
        logs.clear();
        u->reload();
        session(std::strerror(EISDIR));
        EXPECT_TRUE(fs::is_directory(file));
        fs::remove(file);
    }
    {
        SCOPED_TRACE("no file descriptor left");
        put(file, good);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> fds;
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) fds.push_back(fd);
        logs.clear();
        u->reload();
        for (int fd : fds) close(fd);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        session(std::strerror(EMFILE));
    }
    EXPECT_EQ(slurp(file), good);
    EXPECT_EQ(listing(), std::vector<std::string>{"UserDefault.xml"});
    {
        SCOPED_TRACE("no permission to read");
        fs::permissions(dir, fs::perms::all);
        fs::permissions(file, fs::perms::none);
        int rc = testsupport::runWithoutRoot([&] {
            logs.clear();
            u->reload();
            u->setBoolForKey("lv5", false);
            bool ok = u->keys() == std::vector<std::string>{"lv5"} && !u->lastSaveOk() &&
                      logsMentioning("cannot be read (" + std::string(std::strerror(EACCES)) +
                                     "); left in place") == 1;
            return ok ? 0 : 1;
        });
        EXPECT_EQ(rc, 0);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(slurp(file), good);
    EXPECT_EQ(listing(), std::vector<std::string>{"UserDefault.xml"});
    // The next launch reads it.
    u->reload();
    EXPECT_TRUE(u->getBoolForKey("lv5"));
}

TEST_F(StoreTest, AnUnusableDataDirectoryLeavesTheStoreInMemory) {
    // A name of 300 characters is over the usual limit of 255 for one path component, so the
    // directory cannot be made.
    FileUtils::getInstance()->setWritablePath((dir / std::string(300, 'n')).string());
    // Cleared after the path is set, so that only messages from the store itself would count
    // below.
    logs.clear();
    u->reload();
    u->setStringForKey("yuyan", "EN");
    EXPECT_EQ(u->getStringForKey("yuyan"), "EN");
    EXPECT_FALSE(u->lastSaveOk());
    EXPECT_TRUE(logs.empty()) << logs[0];  // the file service said so when it was set
}

TEST_F(StoreTest, BadEntriesAreSkippedAndTheWholeFileIsKeptAside) {
    // Three of the five entries are bad, each in its own way: a number with trailing letters, an
    // unknown type and a missing key. The good ones stand before and between them, so reading has
    // to go on after a bad entry.
    const std::string original =
        "<?xml version=\"1.0\"?>\n"
        "<store version=\"1\">\n"
        "    <entry key=\"lv1\" type=\"bool\" value=\"true\"/>\n"
        "    <entry key=\"count\" type=\"int\" value=\"12abc\"/>\n"
        "    <entry key=\"when\" type=\"date\" value=\"today\"/>\n"
        "    <entry key=\"yuyan\" type=\"string\" value=\"JP\"/>\n"
        "    <entry type=\"int\" value=\"1\"/>\n"
        "</store>\n";
    put(file, original);
    u->reload();
    EXPECT_EQ(u->keys(), (std::vector<std::string>{"lv1", "yuyan"}));
    EXPECT_EQ(u->getStringForKey("yuyan"), "JP");
    const std::string aside = file.string() + ".corrupt-1";
    EXPECT_EQ(slurp(aside), original);
    // Three bad entries still make a single message, which names the kept copy and where the bad
    // value stands: "count" is on the fourth line of the text above.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("\"count\" has a bad int value on line 4"), std::string::npos)
        << logs[0];
    EXPECT_NE(logs[0].find(aside), std::string::npos) << logs[0];

    u->setBoolForKey("lv2", true);  // the next save drops the bad entries; the copy keeps them
    u->reload();
    // The entries that were read survive the rewrite together with the new one.
    EXPECT_EQ(u->keys(), (std::vector<std::string>{"lv1", "lv2", "yuyan"}));
    EXPECT_EQ(slurp(aside), original);
}

// A file that does not parse loses only the entries the damage touches: each whole entry
// still reads, the file is kept aside and what was salvaged is saved in its place.
TEST_F(StoreTest, ADamagedStoreKeepsEveryEntryThatStillReads) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<store version=\"1\">\n"
        "    <entry key=\"isExisted\" type=\"bool\" value=\"true\"/>\n"
        "    <entry key=\"lv1\" type=\"bool\" value=\"true\"/>\n"
        "    <entry key=\"lv2\" type=\"bool\" value=\"true\"/>\n";
    const std::string tail =
        "    <entry key=\"lv3\" type=\"bool\" value=\"true\"/>\n"
        "    <entry key=\"yuyan\" type=\"string\" value=\"JP\"/>\n</store>\n";
    const std::vector<std::string> all = {"isExisted", "lv1", "lv2", "lv3", "yuyan"};
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> keys;
    } cases[] = {
        {"a NUL byte between entries", head + std::string(1, '\0') + tail, all},
        {"a NUL byte inside an entry",
         head + "    <entry key=\"lv3\" type=\"bo" + std::string(1, '\0') +
             "ol\" value=\"true\"/>\n    <entry key=\"yuyan\" type=\"string\" value=\"JP\"/>\n"
             "</store>\n",
         {"isExisted", "lv1", "lv2", "yuyan"}},
        {"cut in the middle of an entry", head + tail.substr(0, 30), {"isExisted", "lv1", "lv2"}},
        {"an entry left open", head + "    <entry key=\"lv9\" type=\"bool\"\n" + tail, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        put(file, c.bytes);
        logs.clear();
        u->reload();
        EXPECT_EQ(u->keys(), c.keys);
        EXPECT_TRUE(u->getBoolForKey("lv2"));
        const std::string aside = file.string() + ".corrupt-1";
        EXPECT_EQ(slurp(aside), c.bytes);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(logs[0].find("salvaged " + std::to_string(c.keys.size()) + " entries"),
                  std::string::npos)
            << logs[0];
        // Saved at once: the next launch finds them without any set in between.
        u->reload();
        EXPECT_EQ(u->keys(), c.keys);
    }
}

// The store never writes a file its own reader would refuse: the set that would make it
// too large is refused and the file on disk still loads.
TEST_F(StoreTest, ASaveOverTheReadersLimitsIsNeverWritten) {
    u->setBoolForKey("lv5", true);
    const std::string before = slurp(file);
    logs.clear();
    u->setStringForKey("beijiyuyan", std::string(1200000, 'x'));
    EXPECT_EQ(slurp(file), before);
    EXPECT_FALSE(u->hasKey("beijiyuyan"));
    EXPECT_EQ(logsMentioning("store not saved: it would be refused when read back"), 1);
    EXPECT_EQ(logsMentioning("refused the value of key \"beijiyuyan\""), 1);
    EXPECT_TRUE(u->lastSaveOk());  // the store as it was is saved again
    // An existing key keeps its old value.
    u->setStringForKey("yuyan", "EN");
    u->setStringForKey("yuyan", std::string(1200000, 'y'));
    EXPECT_EQ(u->getStringForKey("yuyan"), "EN");
    u->setBoolForKey("lv6", true);
    EXPECT_TRUE(u->lastSaveOk());
    u->reload();
    EXPECT_EQ(u->keys(), (std::vector<std::string>{"lv5", "lv6", "yuyan"}));

    // A file just under the limit that the store would print larger stays as it is.
    std::string big = "<store version=\"1\"><entry key=\"lv7\" type=\"bool\" value=\"true\"/>";
    std::string filler(200, 'z');
    for (int i = 0; big.size() < (1u << 20) - 200; ++i)
        big +=
            "<entry key=\"f" + std::to_string(i) + "\" type=\"string\" value=\"" + filler + "\"/>";
    big += "</store>";
    ASSERT_LT(big.size(), 1u << 20);
    put(file, big);
    u->reload();
    ASSERT_TRUE(u->getBoolForKey("lv7"));
    u->setBoolForKey("lv8", true);
    EXPECT_EQ(slurp(file), big);
    u->reload();
    EXPECT_TRUE(u->getBoolForKey("lv7"));
}

// A FIFO where the store should be would block the open for ever: it is a read error.
TEST_F(StoreTest, AStoreThatIsNoRegularFileIsAReadErrorNotAHang) {
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    logs.clear();
    u->reload();  // returns: the FIFO has no writer
    EXPECT_TRUE(u->keys().empty());
    EXPECT_EQ(logsMentioning("store file cannot be read (not a regular file); left in place"), 1);
    u->setBoolForKey("lv1", true);
    EXPECT_FALSE(u->lastSaveOk());
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// With a data directory near the longest path, the reason still reaches the log line.
TEST_F(StoreTest, ReadErrorsSayTheReasonBeforeTheLongPath) {
    // A 4,080-byte path: the longest the system takes, longer than a log line.
    fs::path deep = dir;
    while (deep.string().size() < 4060)
        deep /= std::string(std::min<size_t>(200, 4063 - deep.string().size()), 'd');
    ASSERT_GT((deep / "UserDefault.xml").string().size(), 4075u);
    fs::create_directories(deep);
    u->setFilePathForTesting((deep / "UserDefault.xml").string());
    fs::create_directories(deep / "UserDefault.xml");
    logs.clear();
    u->reload();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find(std::string("cannot be read (") + std::strerror(EISDIR) + ")"),
              std::string::npos)
        << logs[0].substr(0, 200);
    u->setFilePathForTesting("");
}

}  // namespace
