// levelcheck on a small two-room asset root (tests/tools/levelcheck/base): clean as it
// is, and each of the mistakes the game accepts silently, made by one edit, is reported
// at the file and line where it is.
#include "LevelCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Explore.h"
#include "PlayScript.h"
#include "engine/io/FileUtils.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using levelcheck::Finding;
using levelcheck::Severity;
using testsupport::put;
using testsupport::slurp;

// Replaces `from` by `to` in `file`; a null `from` writes `to` as the whole file.
struct Edit {
    // Relative to the root of the test's copy, as in "guanka/guankapz1.xml".
    const char* file;
    // Only the first place where this text occurs is replaced, so it must be long enough to hit
    // the intended element: "<hezi iskezhixing" is the rule, "<hezi/>" the object list entry.
    const char* from;
    const char* to;
};

// Gives each test its own asset root on disk and points the engine's singletons at it. A test
// calls checkWith for the findings, or prepare alone when it goes on to run the explorer. Both
// start again from the base rooms, so edits from one call never reach the next.
class LevelCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in separate
        // processes out of each other's folders.
        root_ = fs::temp_directory_path() /
                ("levelcheck_test_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
    }
    // The singletons outlive the fixture, so they are reset here along with the folder; otherwise
    // the next test in this process would start with frames and engine state from a root that is
    // gone.
    void TearDown() override {
        engine::SpriteFrameCache::getInstance()->removeSpriteFrames();
        engine::FileUtils::getInstance()->resetForTesting();
        engine::Director::getInstance()->reset();
        fs::remove_all(root_);
    }

    // A fresh copy of the base rooms with the game's font, HUD and hint box, then `edits`.
    std::vector<Finding> checkWith(const std::vector<Edit>& edits, int level = 0) {
        // Level 0 checks every room of the root: the cases below rely on it for findings in both
        // room 1 and room 2. Another number limits the check to that room.
        prepare(edits);
        return levelcheck::check(level);
    }

    // Builds the root in three stages that must keep this order: files copied, edits applied,
    // engine set up on the result. The edits have to be on disk before the engine reads anything.
    void prepare(const std::vector<Edit>& edits) {
        // Needed on every call, not just the first: fs::copy throws when a target file already
        // exists, and an earlier case's edits would otherwise stay in the folder.
        fs::remove_all(root_);
        fs::copy(fs::path(TENROOMS_TEST_DIR) / "tools/levelcheck/base", root_,
                 fs::copy_options::recursive);
        const fs::path res = TENROOMS_RES_DIR;
        // "fonts" is a folder and the others are single files; the recursive option covers the
        // folder and changes nothing for a file. These come from the game's own resources, so hint
        // widths are measured with the real font.
        for (const char* f : {"fonts", "csb/MainSui.csb", "zhujiemui.plist", "zhujiemui.pvr.ccz",
                              "tishidikuang.png"}) {
            // fs::copy does not make missing parent folders, such as csb/ for csb/MainSui.csb.
            fs::create_directories((root_ / f).parent_path());
            fs::copy(res / f, root_ / f, fs::copy_options::recursive);
        }
        // Edits run in order and each reads the file afresh, so several edits to one file build on
        // each other. The case with the shared object name, for example, changes guankapz2.xml
        // twice: first the list entry, then the rule.
        for (const Edit& e : edits) {
            fs::path p = root_ / e.file;
            // A whole-file edit needs no earlier file, as put makes the file and its folders.
            if (!e.from) {
                put(p, e.to);
                continue;
            }
            std::string text = slurp(p);
            size_t at = text.find(e.from);
            // A case whose text is no longer in the base files fails here with the file and the
            // text, instead of only as a missing finding later. The check does not stop the loop,
            // so the guard below is still needed: replace throws when given npos.
            EXPECT_NE(at, std::string::npos) << e.file << " has no " << e.from;
            if (at != std::string::npos) text.replace(at, std::strlen(e.from), e.to);
            put(p, text);
        }
        // Every case uses the same root path with different contents, so anything remembered from
        // the case before would answer for the new files. Both resets therefore come before
        // setUpEngine.
        engine::FileUtils::getInstance()->resetForTesting();
        engine::SpriteFrameCache::getInstance()->removeSpriteFrames();
        levelcheck::setUpEngine(root_.string());
    }

    // One formatted finding a line, for failure messages.
    static std::string all(const std::vector<Finding>& findings) {
        std::string out;
        for (const Finding& f : findings) out += levelcheck::format(f) + "\n";
        return out;
    }

    fs::path root_;
};

// The ground for the table below: with no findings in the unedited rooms, whatever a case reports
// comes from its edit.
TEST_F(LevelCheckTest, TheBaseRoomsAreClean) {
    std::vector<Finding> findings = checkWith({});
    EXPECT_TRUE(findings.empty()) << all(findings);
}

// Each case: one mistake, and the finding that must name it.
TEST_F(LevelCheckTest, EachSilentMistakeIsReportedAtItsFileAndLine) {
    struct Case {
        const char* mistake;
        std::vector<Edit> edits;
        Severity severity;
        // Joined to root_ before it is compared, because findings print the full path.
        const char* file;  // relative to the asset root
        int line;
        // A part of the formatted finding, matched exactly, so rewording a message in the checker
        // means changing it here too.
        const char* says;
    };
    // Where a case has several edits, they make one mistake together: renaming a node also takes
    // its list entry and its rule, and renaming a dialogue tag takes both its open and close tags.
    const Case cases[] = {
        {"misspelt rule element",
         {{"guanka/guankapz1.xml", "<hezi iskezhixing", "<hezii iskezhixing"}},
         Severity::Error,
         "guanka/guankapz1.xml",
         7,
         "rule <hezii> matches no node"},
        {"misspelt object list name",
         {{"guanka/guankapz1.xml", "<hezi/>", "<hezl/>"}},
         Severity::Error,
         "guanka/guankapz1.xml",
         4,
         "object list entry <hezl> matches no node"},
        {"misspelt change list",
         {{"guanka/guankapz1.xml", "<men tishi=\"\"", "<mne tishi=\"\""}},
         Severity::Error,
         "guanka/guankapz1.xml",
         16,
         "change list <mne> matches no rule"},
        {"misspelt delistone",
         {{"guanka/guankapz1.xml", "delistone=", "delistome="}},
         Severity::Error,
         "guanka/guankapz1.xml",
         12,
         "did you mean \"delistone\""},
        {"delistone naming no item",
         {{"guanka/guankapz1.xml", "delistone=\"yaoshi_wp\"", "delistone=\"yaoshi_wq\""}},
         Severity::Error,
         "guanka/guankapz1.xml",
         12,
         "no item any \"tianjia\" gives"},
        {"item without a picture",
         {{"guanka/guankapz1.xml", "wp=\"yaoshi_wp\"", "wp=\"yaoshi_wpx\""}},
         Severity::Error,
         "guanka/guankapz1.xml",
         9,
         "no frame \"yaoshi_wpx.png\""},
        {"frame a rule shows is missing",
         {{"guanka/guankapz1.xml", "setspfrme=\"men_kai\"", "setspfrme=\"men_open\""}},
         Severity::Error,
         "guanka/guankapz1.xml",
         12,
         "no frame \"men_open.png\""},
        {"missing hint text",
         {{"JP/tishi.xml", "<men>The door (JP).</men>", ""}},
         Severity::Error,
         "JP/tishi.xml",
         4,
         "no text for <men>"},
        {"hint too long for the box",
         {{"EN/tishi.xml", "A box (EN).",
           "A box, and a very long description of it that runs on and on under the menu "
           "button."}},
         Severity::Error,
         "EN/tishi.xml",
         5,
         "px wide at the game's font"},
        {"hides but keeps taking taps",
         {{"guanka/guankapz1.xml", "setkezhixing=\"1\" setbukekvisible=\"1\" tishi",
           "setkezhixing=\"1\" tishi"}},
         Severity::Warning,
         "guanka/guankapz1.xml",
         7,
         "add pausethis"},
        {"lock without an answer code",
         {{"guanka/mima.xml", "level=\"1\"", "level=\"2\""}},
         Severity::Error,
         "guanka/mima.xml",
         2,
         "no answer code for level 1"},
        {"lock with a bad answer code",
         {{"guanka/mima.xml", "answer=\"1234\"", "answer=\"12a4\""}},
         Severity::Error,
         "guanka/mima.xml",
         3,
         "not four digits"},
        {"object name shared by two rooms' hint texts",
         {{"guanka/MainScene2.csb", "name=\"xiang\"", "name=\"hezi\""},
          {"guanka/guankapz2.xml", "<xiang/>", "<hezi/>"},
          {"guanka/guankapz2.xml", "<xiang tishi", "<hezi tishi"}},
         Severity::Error,
         "guanka/guankapz2.xml",
         7,
         "also shows a hint text in level 1"},
        {"level script not well-formed",
         {{"guanka/guankapz1.xml", "setkezhixing=\"0\" tianjia", "setkezhixing=0 tianjia"}},
         Severity::Error,
         "guanka/guankapz1.xml",
         8,
         "not well-formed XML"},
        {"scene file not well-formed",
         {{"guanka/MainScene1.csb", "<node name=\"tancly\" z=\"2\"/>",
           "<node name=\"tancly\" z=\"2\">"}},
         Severity::Error,
         "guanka/MainScene1.csb",
         12,
         "<node> here is never closed"},
        {"scene file frame missing",
         {{"guanka/MainScene1.csb", "frame=\"yaoshi.png\"", "frame=\"yaoshii.png\""}},
         Severity::Error,
         "guanka/MainScene1.csb",
         9,
         "frame \"yaoshii.png\" is in no atlas"},
        {"scene file without its fade layer",
         {{"guanka/MainScene1.csb", "name=\"tex_gug\"", "name=\"tex_gig\""}},
         Severity::Error,
         "guanka/MainScene1.csb",
         7,
         "no child \"tex_gug\""},
        {"dialogue structure differs between languages",
         {{"TW/speak_str1.xml", "<red name=\"Red: \">The door", "<redmom name=\"Red: \">The door"},
          {"TW/speak_str1.xml", "(TW).</red>\n  </san>", "(TW).</redmom>\n  </san>"}},
         Severity::Error,
         "TW/speak_str1.xml",
         10,
         "the languages must tell the same"},
        {"dialogue 5 missing",
         {{"EN/speak_str2.xml", "  <wu>\n    <red name=\"Red: \">Open (EN).</red>\n  </wu>\n", ""}},
         Severity::Error,
         "EN/speak_str2.xml",
         2,
         "4 dialogues; a room needs 5"},
        {"preset copy naming no node of its room",
         {{"guanka/guankasysbak1.xml", nullptr,
           "<guanka>\n  <wupin><hezi/><kaiguan/></wupin>\n  <guize><hezi tishi=\"gexing\"/>"
           "</guize>\n</guanka>\n"}},
         Severity::Error,
         "guanka/guankasysbak1.xml",
         2,
         "object list entry <kaiguan>"},
        {"rule runs a rule through no node",
         {{"guanka/guankapz1.xml", "<guoguan pausethis=\"1\"",
           "<guoguan yunxing=\"kaisuo\" pausethis=\"1\""},
          {"guanka/guankapz1.xml", "    </guize>", "        <kaisuo isguog=\"1\"/>\n    </guize>"}},
         Severity::Error,
         "guanka/guankapz1.xml",
         14,
         "there is no node \"kaisuo\""},
        {"a yes/no value written as a word",
         {{"guanka/guankapz1.xml", "<hezi iskezhixing=\"1\"", "<hezi iskezhixing=\"yes\""}},
         Severity::Error,
         "guanka/guankapz1.xml",
         7,
         "iskezhixing=\"yes\": a yes/no value is \"0\" or \"1\"; the game reads this as 0"},
        {"a view written as a word",
         {{"guanka/guankapz1.xml", "<hezi iskezhixing", "<hezi tiaozhen=\"one\" iskezhixing"}},
         Severity::Error,
         "guanka/guankapz1.xml",
         7,
         "tiaozhen=\"one\" is not a number"},
        {"a view the scene does not have",
         {{"guanka/guankapz1.xml", "<hezi iskezhixing", "<hezi tiaozhen=\"5\" iskezhixing"}},
         Severity::Error,
         "guanka/guankapz1.xml",
         7,
         "tiaozhen=\"5\": the timeline of"},
        {"a gate on a view the scene does not have",
         {{"guanka/guankapz1.xml", "<hezi iskezhixing", "<hezi daoqianz=\"3\" iskezhixing"}},
         Severity::Error,
         "guanka/guankapz1.xml",
         7,
         "daoqianz=\"3\": the timeline of"},
        {"a jump to a room that does not exist",
         {{"guanka/guankapz1.xml", "isguog=\"1\"/>", "isguog=\"1\" indijig=\"11\"/>"}},
         Severity::Error,
         "guanka/guankapz1.xml",
         12,
         "indijig=\"11\": there is no room 11 here"},
        {"the keypad left out of the object list",
         {{"guanka/guankapz1.xml", "<mima_sp/>", ""}},
         Severity::Error,
         "guanka/guankapz1.xml",
         13,
         "not in the object list"},
        {"a room without a way out",
         {{"guanka/guankapz1.xml", " isguog=\"1\"/>", "/>"}},
         Severity::Error,
         "guanka/guankapz1.xml",
         6,
         "can never leave the room"},
        {"a hidden close-up object left over a tappable one",
         {{"guanka/MainScene1.csb", "    <node type=\"Sprite\" name=\"yaoshi\"",
           "    <node type=\"Sprite\" name=\"gai\" frame=\"hezi.png\" x=\"200\" y=\"200\" "
           "visible=\"false\"/>\n    <node type=\"Sprite\" name=\"yaoshi\""},
          {"guanka/guankapz1.xml", "<hezi/>", "<hezi/><gai/>"},
          {"guanka/guankapz1.xml", "    </guize>",
           "        <gai iskezhixing=\"0\"/>\n    </guize>"}},
         Severity::Error,
         "guanka/MainScene1.csb",
         9,
         "in view 0 <gai> (hidden) lies over the middle of <hezi> and takes its taps"},
        {"a close tag broken: the open element and the tag taken for its end",
         {{"guanka/guankapz1.xml", "tishi=\"gexing\"/>\n        <yaoshi",
           "tishi=\"gexing\">\n        <yaoshi"}},
         Severity::Error,
         "guanka/guankapz1.xml",
         7,
         "<hezi> here is never closed (the parser took </guize> at line 18 for its end)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mistake);
        std::vector<Finding> findings = checkWith(c.edits);
        std::string where = (root_ / c.file).string() + ":" + std::to_string(c.line) + ": level ";
        bool found = false;
        for (const Finding& f : findings) {
            std::string line = levelcheck::format(f);
            // One finding must meet all three conditions: severity, place at the very start of the
            // line, and text. Further findings are allowed, since one mistake can upset several
            // checks.
            found = found || (f.severity == c.severity && line.rfind(where, 0) == 0 &&
                              line.find(c.says) != std::string::npos);
        }
        EXPECT_TRUE(found) << "wanted " << where << " ... " << c.says << "\ngot:\n"
                           << all(findings);
        // An error case must count at least one error, and the one warning case must count none,
        // so a warning alone never makes the count rise.
        EXPECT_EQ(levelcheck::errorCount(findings) > 0, c.severity == Severity::Error)
            << all(findings);
    }
}

// --level checks one room; what the shared files say about another room is left out.
TEST_F(LevelCheckTest, OneLevelReportsOnlyThatRoom) {
    // The mistake is in room 2's object list only, so the same root must give no error for room 1
    // and exactly one for room 2.
    std::vector<Edit> broken = {{"guanka/guankapz2.xml", "<xiang/>", "<xiangg/>"}};
    EXPECT_EQ(levelcheck::errorCount(checkWith(broken, 1)), 0);
    EXPECT_EQ(levelcheck::errorCount(checkWith(broken, 2)), 1) << all(checkWith(broken, 2));
    std::vector<Finding> none = checkWith({}, 3);
    // Stops the test here if the list is empty, as the next line reads its first element.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_NE(none[0].message.find("there is no room 3"), std::string::npos);
}

// The explorer plays the base room to its door; with a change that lets the key be used
// up on the box (whose tap also locks the door again), it finds that lock and the way
// there, and still the way out.
TEST_F(LevelCheckTest, ExploreFindsTheWayOutAndASoftLock) {
    levelcheck::ExploreOptions o;
    o.level = 1;
    // Beside root_, not inside it, so the prepare between the two searches leaves it alone.
    // TearDown removes only root_, hence the remove_all at the end of the test.
    o.scratchDir = (root_.string() + "-data");
    prepare({});
    levelcheck::ExploreResult clean = levelcheck::explore(o);
    ASSERT_EQ(clean.error, "");
    EXPECT_TRUE(clean.exitFound);
    // An empty bound means the search ran to its end; only then does an empty list of soft-locks
    // say anything about the room.
    EXPECT_EQ(clean.bound, "");
    EXPECT_TRUE(clean.softLocks.empty()) << levelcheck::describe(o, clean);
    // The way is one step a line with waits between: pick up the key, choose it among the items,
    // tap the door. The steps must follow each other directly, so a detour in between fails the
    // test.
    EXPECT_NE(clean.way.find("tap yaoshi\nwait 1\nitem yaoshi_wp\nwait 1\ntap men\n"),
              std::string::npos)
        << clean.way;
    // The way must also be a script that the play parser accepts, so it can be replayed as it
    // stands.
    EXPECT_EQ(play::parse(clean.way).error, "");
    EXPECT_NE(levelcheck::describe(o, clean).find("level 1: explore: no soft-lock\n"),
              std::string::npos);

    // The first edit opens the self-closed <hezi> rule and puts a <men> entry with iskezhixing 0
    // inside; the second adds a <hezi> entry with delistone beside the <men> entry that has
    // iskezhixing 1. The searched texts include the line break and indentation, so reformatting
    // the base file breaks them.
    prepare({{"guanka/guankapz1.xml", "tishi=\"gexing\"/>\n        <yaoshi",
              "tishi=\"gexing\" iszhanlia=\"1\">\n            <men iskezhixing=\"0\"/>\n"
              "        </hezi>\n        <yaoshi"},
             {"guanka/guankapz1.xml", "<men tishi=\"\" iskezhixing=\"1\"/>",
              "<men tishi=\"\" iskezhixing=\"1\"/><hezi delistone=\"yaoshi_wp\"/>"}});
    levelcheck::ExploreResult locked = levelcheck::explore(o);
    // A soft-lock is a state with no way out, not a room without one: using the key on the door
    // still leads out.
    EXPECT_TRUE(locked.exitFound);
    ASSERT_EQ(locked.softLocks.size(), 1u) << levelcheck::describe(o, locked);
    const std::string& way = locked.softLocks[0].script;
    EXPECT_NE(way.find("item yaoshi_wp\nwait 1\ntap hezi\n"), std::string::npos) << way;
    EXPECT_EQ(play::parse(way).error, "");
    // The three steps are taking the key, choosing it and tapping the box; the waits in the script
    // are not counted.
    EXPECT_NE(levelcheck::describe(o, locked).find("error: a soft-lock after 3 steps"),
              std::string::npos)
        << levelcheck::describe(o, locked);
    fs::remove_all(o.scratchDir);
}

// A bound stops the search and is said; locks are then not judged.
TEST_F(LevelCheckTest, ExploreReportsTheBoundItStoppedAt) {
    levelcheck::ExploreOptions o;
    o.level = 1;
    // Far too few for the room, so the search is sure to be cut short.
    o.maxStates = 2;
    o.scratchDir = (root_.string() + "-data");
    prepare({});
    levelcheck::ExploreResult r = levelcheck::explore(o);
    EXPECT_EQ(r.bound, "stopped at 2 states");
    // Empty because nothing was judged: in a search cut short, a state whose way out was not
    // reached yet would look just like a lock. The description must say so, and not report "no
    // soft-lock" as it does for a finished search.
    EXPECT_TRUE(r.softLocks.empty());
    EXPECT_NE(levelcheck::describe(o, r).find("soft-locks not judged"), std::string::npos);
    fs::remove_all(o.scratchDir);
}

}  // namespace
