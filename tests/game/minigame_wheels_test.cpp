// The digit wheels: the arithmetic of one turn, the answer table, and the
// wheels played on the level-3 and level-7 fixtures.
#include <gtest/gtest.h>

#include <string>

#include "minigame_fixture.h"
#include "minigames/DigitWheels.h"
#include "minigames/MiniGameTable.h"

using namespace engine;

namespace {

// Up lowers the digit and down raises it. Only the digit at the given place changes, with no
// carry: 2292 with the tens raised becomes 2202, not 2302. A leading zero is simply missing from
// the number, so 222 is wheels 0222, and lowering its thousands gives 9222.
TEST(DigitWheelRules, OneTurnWrapsAtNineAndZeroInBothDirections) {
    struct Case {
        int code, place;
        bool up;
        int code2, digit;
    } cases[] = {
        {2222, 1, false, 2223, 3},  {2229, 1, false, 2220, 0},  {2220, 1, true, 2229, 9},
        {2222, 100, true, 2122, 1}, {222, 1000, true, 9222, 9}, {9222, 1000, false, 222, 0},
        {2292, 10, false, 2202, 0}, {9999, 10, true, 9989, 8},
    };
    for (const Case& c : cases) {
        digitwheels::Turn t = digitwheels::turn(c.code, c.place, c.up);
        EXPECT_EQ(t.code, c.code2) << c.code << " place " << c.place << (c.up ? " up" : " down");
        EXPECT_EQ(t.digit, c.digit) << c.code << " place " << c.place;
    }
    // Wheel 1 is the leftmost digit, worth 1000, and wheel 4 the units. 0 marks a name that is no
    // wheel.
    EXPECT_EQ(digitwheels::placeOf("mmsuz_1"), 1000);
    EXPECT_EQ(digitwheels::placeOf("mmsuz_4"), 1);
    for (const char* other : {"mmsuz_5", "mmsuz_", "mmkuang", ""})
        EXPECT_EQ(digitwheels::placeOf(other), 0) << other;
}

class MiniGameTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Setting a sink returns the one before it, which TearDown puts back; the lambda holds
        // this fixture's pointer and must not outlive it.
        old_ =
            setLogSink([this](LogLevel, const char*, const std::string& m) { logs_ += m + "\n"; });
    }
    void TearDown() override { setLogSink(old_); }
    LogSink old_;
    std::string logs_;
};

TEST_F(MiniGameTableTest, EntriesAreReadForTheirLevelAndBadOnesAreLoggedAndLeftOut) {
    const char* text = R"(<xiaogame>
  <lunzi level="3" answer="0815"/>
  <lunzi level="3" answer="9999"/>
  <lunzi level="7" answer="12a4"/>
  <tuan level="9" pattern="1234123412"/>
  <tuan level="8" pattern="1235123412"/>
  <lunzi answer="1111"/>
  <mima level="3"/>
</xiaogame>)";
    minigametable::Content three = minigametable::parse(text, "t.xml", 3);
    // "0815" is read as decimal and loses its leading zero. The first entry for a level stands;
    // the second is only logged.
    EXPECT_EQ(three.wheelAnswer, 815);
    EXPECT_FALSE(three.pattern);
    EXPECT_NE(logs_.find("t.xml line 3: a second <lunzi> for level 3"), std::string::npos);
    EXPECT_NE(logs_.find("t.xml line 7: <lunzi> has no level"), std::string::npos);
    EXPECT_NE(logs_.find("t.xml line 8: unknown entry <mima>"), std::string::npos);

    // The log gathers messages from all the parses up to the clear below, so these searches do not
    // tell which call wrote them.
    EXPECT_FALSE(minigametable::parse(text, "t.xml", 7).wheelAnswer);
    EXPECT_NE(logs_.find("t.xml line 4: level 7's wheel answer '12a4' is not four digits"),
              std::string::npos);
    auto nine = minigametable::parse(text, "t.xml", 9).pattern;
    ASSERT_TRUE(nine);
    EXPECT_EQ(*nine, (std::array<int, 10>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2}));
    // The length is right, but the fourth symbol is 5, outside 1 to 4.
    EXPECT_FALSE(minigametable::parse(text, "t.xml", 8).pattern);
    EXPECT_NE(logs_.find("t.xml line 6: level 8's pattern '1235123412' is not ten symbols"),
              std::string::npos);

    logs_.clear();
    EXPECT_FALSE(minigametable::parse("<xiaogame>", "t.xml", 3).wheelAnswer);
    EXPECT_NE(logs_.find("t.xml: not a mini-game table"), std::string::npos);

    // A table over the size limits is refused before it is parsed.
    std::string huge = "<xiaogame><lunzi level=\"3\" answer=\"0815\"";
    for (int i = 0; i < 5000; ++i) huge += " a" + std::to_string(i) + "=\"1\"";
    huge += "/></xiaogame>";
    EXPECT_FALSE(minigametable::parse(huge, "t.xml", 3).wheelAnswer);
    EXPECT_NE(logs_.find("t.xml: refused ("), std::string::npos);
}

class WheelsTest : public puzzletest::PuzzleTest {
protected:
    // A swipe that stays on the wheel: 12 points up or down from its centre.
    void swipe(const std::string& wheel, bool up) {
        Vec2 c = at(wheel);
        // Up starts 12 points below the centre and ends 12 above. Both ends must lie on the wheel,
        // since a finger lifted outside a node does nothing.
        Vec2 d(0, up ? 12.f : -12.f);
        touch(c - d, c + d);
    }
};

TEST_F(WheelsTest, Level3TurnsOnEachTapAndReportsTheRightNumberAtOnce) {
    ASSERT_NE(openPuzzle(3, "mmnode"), nullptr);
    tapPiece("mmsuz_1");  // a plain tap raises
    EXPECT_EQ(mini()->getWheelCode(), 3222);
    EXPECT_EQ(frameOf("mmsuz_1"), "mmsz_3.png");
    // Down takes the units from 2 to 3 and up brings them back to 2, so the code is 3222 again.
    swipe("mmsuz_4", false);  // down raises too
    swipe("mmsuz_4", true);
    EXPECT_EQ(mini()->getWheelCode(), 3222);
    tapPiece("mmkuang");  // no wheel: only a click
    EXPECT_EQ(mini()->getWheelCode(), 3222);
    // The first tap, the two swipes and the tap on the frame each clicked once.
    EXPECT_EQ(plays("button_click.mp3"), 4);
    EXPECT_EQ(runs("mmcgeng"), "<absent>");

    swipe("mmsuz_2", true);  // 3122, the fixture's answer
    EXPECT_EQ(frameOf("mmsuz_2"), "mmsz_1.png");
    // The rule runs under a name of its own while the wheel keeps its node name, unlike the water
    // tiles, which are renamed.
    EXPECT_EQ(runs("mmcgeng"), "1");
    EXPECT_EQ(piece("mmsuz_2")->getName(), "mmsuz_2");
    EXPECT_FALSE(mini()->isVisible());
    EXPECT_EQ(logsWith("zhengque"), 1);

    // The number is not reset: opened again, any tap on the wheels reports again.
    game->tanc("mmnode", true);
    // The frame turns nothing, but the tap still compares the code with the answer, and 3122 is
    // still there.
    tapPiece("mmkuang");
    EXPECT_EQ(runs("mmcgeng"), "2");
    EXPECT_EQ(mini()->getWheelCode(), 3122);
}

TEST_F(WheelsTest, Level7ShowsTheWheelsFromItsBoxAndOpensTheBoxItself) {
    ASSERT_NE(openPuzzle(7, "lanmiamx"), nullptr);
    EXPECT_FALSE(shown("mmnode"));
    EXPECT_TRUE(shown("lsmmxz"));
    tapPiece("mimabtn");
    EXPECT_TRUE(shown("mmnode"));
    EXPECT_EQ(mini()->getCurrentName(), "mmnode");
    EXPECT_EQ(listenersOf(piece("mmsuz_3")), 1u);
    EXPECT_EQ(listenersOf(piece("lsmmxz")), 1u);  // the box keeps its own
    // The wheels' nodes are added to the box's instead of replacing them, so both sets stay in the
    // touch list.
    EXPECT_EQ(mini()->getnodetouchsp().size(), 8u);

    // 2222 to 2190: hundreds up to 1, tens raised to 9, units lowered to 0.
    swipe("mmsuz_2", true);
    // Seven turns down take the tens from 2 to 9: 2122 becomes 2192. The first units swipe then
    // gives 2191, one short of the answer, to show that nothing opens early.
    for (int i = 0; i < 7; ++i) swipe("mmsuz_3", false);
    swipe("mmsuz_4", true);
    EXPECT_EQ(mini()->getWheelCode(), 2191);
    EXPECT_TRUE(shown("mmnode"));
    swipe("mmsuz_4", true);
    EXPECT_EQ(mini()->getWheelCode(), 2190);
    EXPECT_FALSE(shown("mmnode"));
    // Hiding the wheels also removes their listeners, so they cannot take touches meant for the
    // open box.
    EXPECT_EQ(listenersOf(piece("mmsuz_3")), 0u);
    EXPECT_TRUE(shown("lsmmxzkai"));
    EXPECT_FALSE(shown("lsmmxz"));
    EXPECT_EQ(piece("mimabtn"), nullptr);
    EXPECT_TRUE(mini()->isVisible());  // nothing reported, nothing closed
    EXPECT_EQ(runs("mmcgeng"), "<absent>");
    EXPECT_EQ(logsWith("zhengque"), 1);

    // Shown again as the box: its nodes answer again, and only click.
    tap("xiangyou_7");
    game->tanc("lanmiamx", true);
    // Forgets the sounds of the earlier taps, so the check below covers the tap on the open box
    // alone: it must play nothing and leave the code at 2190.
    played.clear();
    tapPiece("lsmmxzkai");
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(mini()->getWheelCode(), 2190);
}

}  // namespace
