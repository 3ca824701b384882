// The tandem push puzzle: one release's step as a plain function on a table of
// positions, then the level-10 fixture played with its start and check buttons.
#include <gtest/gtest.h>

#include <string>

#include "minigame_fixture.h"
#include "minigames/PushPuzzle.h"

using namespace engine;

namespace {

// The fixture's board: 68 x 48 cells, columns 0-3 from the left, rows 0-2 from the top.
Vec2 cell(int col, int row) { return Vec2(325 + 68.f * col, 288 - 48.f * row); }

// Each case gives both pieces' cells before and after one release. Rows count downwards while y
// grows upwards, so a drag of (0, -40) leads from row 0 to row 1.
TEST(PushPuzzleRules, OneReleaseStepsBothPiecesByTheBoardsRules) {
    struct Case {
        const char* name;
        int xc, xr, hc, hr;  // "xiaoh" and "hmam" at the start
        Vec2 drag;
        int xc2, xr2, hc2, hr2;
        // A solving step reports onHmam as false although both pieces then share a cell; the flag
        // is true only for a stack that is not on the goal.
        bool solved, onHmam;
    } cases[] = {
        {"a tap moves up; hmam never enters the goal alone",
         1,
         1,
         3,
         2,
         {0, 0},
         1,
         0,
         3,
         2,
         false,
         false},
        {"equal distances move vertically; hmam stops at the border",
         1,
         1,
         0,
         2,
         {-20, -20},
         1,
         2,
         0,
         2,
         false,
         false},
        {"wider than tall moves sideways, both pieces",
         1,
         1,
         0,
         2,
         {30, -29},
         2,
         1,
         1,
         2,
         false,
         false},
        {"xiaoh stops at the border while hmam moves",
         3,
         0,
         0,
         2,
         {60, 0},
         3,
         0,
         1,
         2,
         false,
         false},
        {"xiaoh does not step onto hmam", 1, 1, 2, 1, {60, 0}, 1, 1, 2, 1, false, false},
        {"xiaoh does not enter the goal alone", 2, 1, 0, 0, {60, 0}, 2, 1, 1, 0, false, false},
        {"hmam catches up with xiaoh at the border: stacked",
         3,
         0,
         2,
         0,
         {60, 0},
         3,
         0,
         3,
         0,
         false,
         true},
        {"hmam at the border with xiaoh behind: neither moves",
         2,
         0,
         3,
         0,
         {60, 0},
         2,
         0,
         3,
         0,
         false,
         false},
        {"stacked, away from the goal: hmam alone moves",
         3,
         0,
         3,
         0,
         {-60, 0},
         3,
         0,
         2,
         0,
         false,
         false},
        {"stacked, against the border: still stacked",
         3,
         0,
         3,
         0,
         {0, 40},
         3,
         0,
         3,
         0,
         false,
         true},
        {"stacked onto the goal: solved", 3, 0, 3, 0, {0, -40}, 3, 1, 3, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pushpuzzle::Move m;
        m.dragStart = cell(c.xc, c.xr);
        // Only the direction of the drag picks the step, not its length: (30, -29) moves a whole
        // 68-wide column, and (0, 0) counts as up.
        m.dropped = m.dragStart + c.drag;
        m.hmam = cell(c.hc, c.hr);
        m.piece = Size(40, 40);
        // The numbers have to agree with cell(): 40 x 6.8 = 272 is four columns of 68, 40 x 3.6 =
        // 144 is three rows of 48, and (427, 240) is the middle of the twelve cells.
        m.area = {Vec2(427, 240), Size(40, 40), 6.8f, 3.6f};
        // The goal lies in the last column, middle row, so a lone piece can reach it from above,
        // below or the left; the cases try "hmam" from below and "xiaoh" from the left.
        m.goal = cell(3, 1);
        pushpuzzle::Result r = pushpuzzle::push(m);
        // Exact comparison works because the cell centres are small whole numbers, which a float
        // holds without rounding.
        EXPECT_EQ(r.xiaoh, cell(c.xc2, c.xr2));
        EXPECT_EQ(r.hmam, cell(c.hc2, c.hr2));
        EXPECT_EQ(r.solved, c.solved);
        EXPECT_EQ(r.onHmam, c.onHmam);
    }
}

class PushTest : public puzzletest::PuzzleTest {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests may use game and mini()
    // without checking them again.
    void SetUp() override {
        PuzzleTest::SetUp();
        ASSERT_NE(openPuzzle(10, "tuidong"), nullptr);
    }
    // Reads the piece's present place first, so that pushes can be chained. It needs "xiaoh" to
    // exist, which is no longer so once the puzzle is solved.
    void push(Vec2 by) {
        Vec2 from = at("xiaoh");
        drag(from, from + by);
    }
    // The node's own position, comparable with cell(), while at() gives the point to touch. The
    // piece must exist: there is no null check.
    Vec2 pos(const std::string& name) { return piece(name)->getPosition(); }
    // Less than the column width of 68, yet enough for one step to the right, since the piece
    // lands on a cell centre.
    static constexpr float kRight = 60;
};

TEST_F(PushTest, TheCheckButtonPutsThePiecesBackWhereTheStartButtonFoundThem) {
    tapPiece("mmgname");
    // Mom's card keeps showing the rule; the button shows its second role.
    EXPECT_TRUE(shown("canye"));
    // The button answers to a new name from here on, so later taps must look up "checkcgm".
    EXPECT_EQ(piece("mmgname"), nullptr);
    ASSERT_NE(piece("checkcgm"), nullptr);
    EXPECT_EQ(frameOf("checkcgm"), "checkcgm10.png");
    EXPECT_EQ(plays("clickwup_tex.mp3"), 1);

    push(Vec2(kRight, 0));
    EXPECT_EQ(pos("xiaoh"), cell(2, 0));
    EXPECT_EQ(pos("hmam"), cell(1, 0));
    EXPECT_EQ(frameOf("xiaoh"), "honghaozi.png");
    tapPiece("checkcgm");
    EXPECT_EQ(pos("xiaoh"), cell(1, 0));
    EXPECT_EQ(pos("hmam"), cell(0, 0));
    EXPECT_FALSE(shown("zqanhao_1"));
}

TEST_F(PushTest, StackedPiecesPushedOntoTheGoalSolveAndTheCheckShowsTheSign) {
    tapPiece("mmgname");
    // From columns 1 and 0 the pieces go to 2 and 1, then 3 and 2; the third push holds "xiaoh" at
    // the border and brings "hmam" to 3.
    push(Vec2(kRight, 0));
    push(Vec2(kRight, 0));
    push(Vec2(kRight, 0));  // xiaoh at the border, hmam catches up
    EXPECT_EQ(pos("xiaoh"), cell(3, 0));
    EXPECT_EQ(pos("hmam"), cell(3, 0));
    EXPECT_EQ(frameOf("xiaoh"), "hhxiao.png");
    EXPECT_EQ(logsWith("chaziccgong"), 0);

    push(Vec2(0, -40));
    EXPECT_EQ(logsWith("chaziccgong0.000000"), 1);
    // As many lines as there were pushes: three to the right and one down.
    EXPECT_EQ(logsWith("_isctou"), 4);
    EXPECT_TRUE(mini()->isWon());
    EXPECT_EQ(piece("xiaoh"), nullptr);
    EXPECT_EQ(piece("hmam"), nullptr);
    EXPECT_EQ(frameOf("checkcgm"), "checkcgm.png");
    EXPECT_EQ(logsWith("sueess"), 1);
    EXPECT_EQ(plays("clickwup_tex.mp3"), 2);

    tapPiece("checkcgm");
    EXPECT_TRUE(shown("zqanhao_1"));
    ASSERT_NE(piece("checkcgmlala"), nullptr);
    // The tap on "checkcgm" only brings this piece up; its rule first runs when it is tapped
    // itself.
    EXPECT_EQ(runs("checkcgmlala"), "<absent>");
    tapPiece("checkcgmlala");
    EXPECT_EQ(runs("checkcgmlala"), "1");
}

// While a finger holds "xiaoh", a second finger on it or on a button does nothing: the
// step is the holding finger's, from where it picked the piece up.
TEST_F(PushTest, WhileXiaohIsHeldOtherFingersAreIgnored) {
    auto* d = Director::getInstance()->getEventDispatcher();
    tapPiece("mmgname");
    const Vec2 from = at("xiaoh");
    d->touchBegan(1, from);
    d->touchMoved(1, from + Vec2(30, 0));
    // Taken again after the move, so the second finger really lands on the piece where it is now
    // held.
    const Vec2 on = at("xiaoh");
    d->touchBegan(2, on);
    d->touchMoved(2, on + Vec2(0, -40));
    d->touchEnded(2, on + Vec2(0, -40));
    d->touchBegan(3, at("checkcgm"));
    d->touchEnded(3, at("checkcgm"));
    // The held piece follows finger 1 freely, off the cell centres, and "hmam" waits for the
    // release.
    EXPECT_EQ(pos("xiaoh"), cell(1, 0) + Vec2(30, 0));
    EXPECT_EQ(pos("hmam"), cell(0, 0));
    d->touchMoved(1, from + Vec2(kRight, 0));
    d->touchEnded(1, from + Vec2(kRight, 0));
    EXPECT_EQ(pos("xiaoh"), cell(2, 0));
    EXPECT_EQ(pos("hmam"), cell(1, 0));
    EXPECT_EQ(logsWith("name\xef\xbc\x9a"), 2);  // the start button and the one step

    // The start positions also survived the ignored fingers: the reset still leads to column 1.
    tapPiece("checkcgm");
    EXPECT_EQ(pos("xiaoh"), cell(1, 0));
}

// A hold that never lifts puts "xiaoh" back as it was, its frame too.
TEST_F(PushTest, ACancelledHoldOrAWindowClosedUnderItPutsXiaohBack) {
    auto* d = Director::getInstance()->getEventDispatcher();
    tapPiece("mmgname");
    const Vec2 from = at("xiaoh");
    d->touchBegan(1, from);
    d->touchMoved(1, from + Vec2(kRight, 0));
    d->touchCancelled(1, from + Vec2(kRight, 0));
    EXPECT_EQ(pos("xiaoh"), cell(1, 0));
    EXPECT_EQ(pos("hmam"), cell(0, 0));
    EXPECT_EQ(frameOf("xiaoh"), "honghaozi.png");

    push(Vec2(kRight, 0));
    push(Vec2(kRight, 0));
    push(Vec2(kRight, 0));  // stacked at the border
    ASSERT_EQ(frameOf("xiaoh"), "hhxiao.png");
    const Vec2 stacked = at("xiaoh");
    d->touchBegan(1, stacked);
    d->touchMoved(1, stacked + Vec2(0, -40));
    // Moving the held piece already drops the stacked frame, so putting it back must restore the
    // frame as well as the position.
    EXPECT_EQ(frameOf("xiaoh"), "honghaozi.png");
    game->tanc("tuidong", false);
    EXPECT_EQ(pos("xiaoh"), cell(3, 0));
    EXPECT_EQ(frameOf("xiaoh"), "hhxiao.png");
    game->tanc("tuidong", true);
    // This late release would be the winning push if the hold had outlived the closed window; the
    // same drag made afresh wins just below.
    d->touchEnded(1, stacked + Vec2(0, -40));
    EXPECT_FALSE(mini()->isWon());
    push(Vec2(0, -40));
    EXPECT_TRUE(mini()->isWon());
}

TEST_F(PushTest, AfterTheFirstDragEveryReleaseCountsEvenOffItsNode) {
    // Outside the board, which spans x 291 to 563 and y 168 to 312.
    const Vec2 offBoard(150, 400);
    // No drag has happened yet, so a release away from the pressed node runs no rule; the same
    // touch counts after the push below.
    touch(at("hmam"), offBoard);
    EXPECT_EQ(runs("hmam"), "<absent>");
    EXPECT_EQ(logsWith("name\xef\xbc\x9a"), 0);
    tapPiece("hmam");
    EXPECT_EQ(runs("hmam"), "1");
    // The hex escape ends at the "h" because that is no hex digit. A name starting with a digit or
    // a to f would be swallowed by it and need a split literal.
    EXPECT_EQ(logsWith("name\xef\xbc\x9ahmam"), 1);

    push(Vec2(kRight, 0));  // before the start button, the pieces move too
    EXPECT_EQ(pos("xiaoh"), cell(2, 0));
    EXPECT_TRUE(mini()->isMoved());
    touch(at("hmam"), offBoard);
    EXPECT_EQ(runs("hmam"), "2");
    EXPECT_EQ(logsWith("name\xef\xbc\x9ahmam"), 2);
    EXPECT_EQ(logsWith("name\xef\xbc\x9axiaoh"), 1);
}

}  // namespace
