// What the start screen writes into the store: the first-run defaults leave a store that
// has existed alone, and the host's language answer is stored within bounds.
#include <gtest/gtest.h>

#include <string>

#include "core/GameKeys.h"
#include "menus_fixture.h"

namespace {

using namespace menutest;

using StartupStore = MenuTest;

// A store whose "isExisted" was lost or damaged still holds the player's rooms: only the
// keys it lacks get their defaults.
TEST_F(StartupStore, FirstRunDefaultsFillOnlyMissingKeys) {
    struct Case {
        const char* what;
        const char* isExisted;  // the entry as stored; null: absent
    } cases[] = {
        {"isExisted absent", nullptr},
        {"isExisted damaged", "<entry key=\"isExisted\" type=\"bool\" value=\"yes\"/>"},
        {"isExisted of another type", "<entry key=\"isExisted\" type=\"string\" value=\"true\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = store()->getFilePath();
        put(file, std::string("<?xml version=\"1.0\"?>\n<store version=\"1\">\n") +
                      (c.isExisted ? c.isExisted : "") +
                      "<entry key=\"lv1\" type=\"bool\" value=\"true\"/>"
                      "<entry key=\"lv2\" type=\"bool\" value=\"true\"/>"
                      "<entry key=\"lv7\" type=\"bool\" value=\"true\"/>"
                      "<entry key=\"yuyan\" type=\"string\" value=\"JP\"/>\n</store>\n");
        store()->reload();
        writeFirstRunDefaults();
        for (int n : {1, 2, 7}) EXPECT_TRUE(store()->getBoolForKey(gamekeys::levelKey(n).c_str()));
        EXPECT_FALSE(store()->getBoolForKey("lv3", true));  // missing: its default
        EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), "JP");
        EXPECT_TRUE(store()->getBoolForKey(gamekeys::isguanggao));
        EXPECT_TRUE(store()->getBoolForKey(gamekeys::isExisted));
        // And on disk for the next launch.
        store()->reload();
        EXPECT_TRUE(store()->getBoolForKey("lv7"));
        EXPECT_TRUE(store()->getBoolForKey(gamekeys::isExisted));
    }
}

// However long the host's answer, the store stays one its reader takes back.
TEST_F(StartupStore, TheHostsLanguageIsStoredWithinBounds) {
    store()->setBoolForKey("lv4", true);
    host.deviceLanguage = "en-US" + std::string(200000, 'x');
    ASSERT_NE(launch(), nullptr);
    EXPECT_LE(store()->getStringForKey(gamekeys::beijiyuyan).size(), 64u);
    EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), "EN");
    EXPECT_TRUE(store()->lastSaveOk());
    store()->reload();
    EXPECT_TRUE(store()->getBoolForKey("lv4"));
    EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), "EN");
    // The same answer again is the same device language: nothing changes.
    store()->setStringForKey(gamekeys::yuyan, "JP");
    ASSERT_NE(launch(), nullptr);
    EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), "JP");
}

}  // namespace
