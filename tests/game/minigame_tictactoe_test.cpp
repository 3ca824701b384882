// Tic-tac-toe: the line tests and the computer's reply on boards written out,
// then whole games on the level-3 fixture ("qxyouxi").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minigame_fixture.h"
#include "minigames/TicTacToe.h"

using namespace engine;

namespace {

using tictactoe::Board;

// Nine characters, row-major: 'o', 'x' or '.' for empty.
Board board(const char* cells) {
    Board b;
    for (int i = 0; i < 9; ++i)
        if (cells[i] != '.') b[i / 3][i % 3] = std::string(1, cells[i]);
    return b;
}

// The nine cells in the fixture's scan order, empty where the board is.
std::vector<tictactoe::Candidate> scan(const Board& b) {
    std::vector<tictactoe::Candidate> out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.push_back({{r, c}, b[r][c].empty()});
    return out;
}

TEST(TicTacToeRules, CellsAreReadFromTheLastTwoCharactersOfTheirNames) {
    auto c = tictactoe::cellOf("dianji_12");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->row, 1);
    EXPECT_EQ(c->col, 2);
    for (const char* bad : {"qitu_1", "dianji_13", "dianji_30", "x", "", "notouch"})
        EXPECT_FALSE(tictactoe::cellOf(bad)) << bad;
}

TEST(TicTacToeRules, ALineOfThreeWinsForItsMarkOnly) {
    struct Case {
        const char* cells;
        bool o, x;
    } cases[] = {
        {"ooox.x...", true, false}, {"x..xo.xo.", false, true},  {"o.x.ox..o", true, false},
        {"..x.x.x.o", false, true}, {"oxoxxooox", false, false}, {".........", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tictactoe::isgmwin(board(c.cells), "o"), c.o) << c.cells;
        EXPECT_EQ(tictactoe::isgmwin(board(c.cells), "x"), c.x) << c.cells;
    }
}

// Every candidate cell, each on a board where only its own line can complete.
TEST(TicTacToeRules, IsxpanwinForEveryCandidateCell) {
    struct Case {
        const char* cells;
        const char* mark;
        int row, col;
        bool wins;
    } cases[] = {
        // Diagonals: the corner has to match the centre, whatever the mark.
        {"x...x....", "x", 2, 2, true},
        {"x...x....", "o", 2, 2, true},
        {"o...x....", "x", 2, 2, false},
        {"....x...x", "o", 0, 0, true},
        {"..x.x....", "o", 2, 0, true},
        {"....x.x..", "x", 0, 2, true},
        // With the centre empty an empty corner matches it too.
        {".........", "x", 2, 2, true},
        // The candidate's own content must differ from the mark.
        {"x...x...x", "x", 2, 2, false},
        {"x...x...x", "o", 2, 2, true},
        // Columns: the two other cells hold the mark.
        {"o..ox....", "o", 2, 0, true},
        {"o..ox....", "x", 2, 0, false},
        {"..o.x...o", "o", 1, 2, true},
        {"...ox.o..", "o", 0, 0, true},
        {"...ox.o..", "x", 0, 0, false},
        {"....o..o.", "o", 0, 1, true},
        // Rows.
        {"....xo...", "x", 1, 0, false},
        {"....xx...", "x", 1, 0, true},
        {"o.o.x....", "o", 0, 1, true},
        {"o.o.x....", "x", 0, 1, false},
        {"xx..o....", "x", 0, 2, true},
        {"xx..o....", "o", 0, 2, false},
        {"....x.xx.", "x", 2, 2, true},
        {"...o....o", "o", 1, 1, false},
        {"...o.o...", "o", 1, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tictactoe::isxpanwin(board(c.cells), c.mark, c.row, c.col), c.wins)
            << c.cells << " " << c.mark << " at " << c.row << c.col;
}

TEST(TicTacToeRules, TheComputerTakesTheCentreThenWinsBeforeItBlocks) {
    struct Case {
        const char* name;
        const char* cells;
        bool playerWon;
        int row, col;  // -1 for no move
    } cases[] = {
        {"centre first", "o........", false, 1, 1},
        {"centre even after a win", "ooo.....x", true, 1, 1},
        {"win before block", "oo.xx....", false, 1, 2},
        {"block a row", "oo..x....", false, 0, 2},
        {"block a column", "x.o.x...o", false, 1, 2},
        {"a diagonal held by the player", "ox..o....", false, 2, 2},
        {"any: the first empty cell", "o...x....", false, 0, 1},
        {"nothing once the player has won", "ooo.x....", true, -1, -1},
        {"a full board", "oxooxxxoo", false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b = board(c.cells);
        auto cells = scan(b);
        tictactoe::Reply r = tictactoe::computerMove(b, b[1][1].empty(), c.playerWon, cells);
        if (c.row == 1 && c.col == 1) {
            EXPECT_TRUE(r.centre);
            continue;
        }
        EXPECT_FALSE(r.centre);
        if (c.row < 0) {
            EXPECT_FALSE(r.index);
            continue;
        }
        ASSERT_TRUE(r.index);
        EXPECT_EQ(cells[*r.index].cell.row, c.row);
        EXPECT_EQ(cells[*r.index].cell.col, c.col);
    }
}

class TicTacToeTest : public puzzletest::PuzzleTest {
protected:
    void SetUp() override {
        PuzzleTest::SetUp();
        ASSERT_NE(openPuzzle(3, "qxyouxi"), nullptr);
    }
    std::string boardText() const {
        std::string s;
        for (const auto& row : mini()->getBoard())
            for (const auto& c : row) s += c.empty() ? "." : c;
        return s;
    }
    void play(std::initializer_list<const char*> cells) {
        for (const char* c : cells) tapPiece(c);
    }
};

TEST_F(TicTacToeTest, AWonGameClicksOnceMoreThenReportsQxcgengAndCloses) {
    tapPiece("dianji_11");
    EXPECT_EQ(boardText(), "x...o....");
    EXPECT_TRUE(shown("dianji_00"));
    EXPECT_EQ(frameOf("dianji_11"), "3g_o.png");
    EXPECT_EQ(frameOf("dianji_00"), "3g_x.png");
    play({"dianji_22", "dianji_02", "dianji_12"});
    EXPECT_EQ(boardText(), "xxo.oox.o");
    EXPECT_TRUE(mini()->isWon());
    EXPECT_FALSE(mini()->isLost());
    EXPECT_EQ(plays("button_click.mp3"), 4);

    // A tap on an empty cell only clicks, and from then on the cells are deaf.
    tapPiece("dianji_10");
    EXPECT_FALSE(shown("dianji_10"));
    EXPECT_EQ(plays("button_click.mp3"), 5);
    EXPECT_EQ(listenersOf(piece("dianji_21")), 0u);
    EXPECT_EQ(listenersOf(piece("qitu_12")), 1u);
    EXPECT_EQ(runs("qxcgeng"), "<absent>");

    tapPiece("qitu_12");
    // Once, though the tap also closes the window.
    EXPECT_EQ(runs("qxcgeng"), "1");
    EXPECT_EQ(piece("qitu_12")->getName(), "qitu_12");
    EXPECT_FALSE(mini()->isVisible());
    EXPECT_EQ(logsWith("zhengque"), 1);
    EXPECT_EQ(plays("mmcw_eff.mp3"), 0);
}

TEST_F(TicTacToeTest, AWinGlowsAtOnceAndCountsOnceWhenTheBackArrowClosesTheSlate) {
    play({"dianji_11", "dianji_22", "dianji_02", "dianji_12"});
    ASSERT_EQ(boardText(), "xxo.oox.o");
    // The winning column glows; the other circle and the crosses do not.
    for (const char* c : {"dianji_00", "dianji_01", "dianji_20", "dianji_11", "dianji_22",
                          "dianji_02", "dianji_12"}) {
        const bool inLine = std::string(c).back() == '2';  // column 2
        EXPECT_EQ(piece(c)->getColor() != Color3B::WHITE, inLine) << c;
    }
    EXPECT_EQ(runs("qxcgeng"), "<absent>");

    tap("xiangyou_7");
    EXPECT_FALSE(mini()->isVisible());
    EXPECT_EQ(runs("qxcgeng"), "1");
    EXPECT_EQ(piece("qitu_12")->getName(), "qitu_12");
    // Reopened clean, and closing an undecided board reports nothing more.
    game->tanc("qxyouxi", true);
    EXPECT_EQ(boardText(), ".........");
    EXPECT_EQ(piece("dianji_22")->getColor(), Color3B::WHITE);
    tap("xiangyou_7");
    EXPECT_EQ(runs("qxcgeng"), "1");
}

TEST_F(TicTacToeTest, ALostGameSoundsWrongClosesUntoldAndReopensEmpty) {
    play({"dianji_00", "dianji_01", "dianji_22"});
    EXPECT_EQ(boardText(), "oox.x.x.o");
    EXPECT_TRUE(mini()->isLost());
    // A placed mark reports the loss: the sound, no script, the window closes.
    tapPiece("dianji_00");
    EXPECT_EQ(plays("mmcw_eff.mp3"), 1);
    EXPECT_EQ(runs("qxcgeng"), "<absent>");
    EXPECT_FALSE(mini()->isVisible());

    game->tanc("qxyouxi", true);
    EXPECT_EQ(boardText(), ".........");
    EXPECT_FALSE(mini()->isWon() || mini()->isLost());
    for (Node* n : mini()->getnodetouchsp()) {
        if (n->getName() == "qitu_12" || n->getName() == "notouch") continue;
        EXPECT_FALSE(n->isVisible()) << n->getName();
        EXPECT_EQ(frameOf(n->getName()), "3g_x.png") << n->getName();
    }
    tapPiece("dianji_20");
    EXPECT_EQ(boardText(), "....x.o..");
}

TEST_F(TicTacToeTest, ADrawnBoardAnswersNothingAndTheBackArrowResetsIt) {
    // The computer takes the centre and blocks every line of the player's.
    play({"dianji_00", "dianji_02", "dianji_21", "dianji_12", "dianji_20"});
    EXPECT_EQ(boardText(), "oxoxxooox");
    ASSERT_EQ(boardText().find('.'), std::string::npos) << boardText();
    ASSERT_FALSE(mini()->isWon() || mini()->isLost());
    tapPiece("qitu_12");
    tapPiece("dianji_11");
    EXPECT_TRUE(mini()->isVisible());
    EXPECT_EQ(runs("qxcgeng"), "<absent>");

    tap("xiangyou_7");
    EXPECT_FALSE(mini()->isVisible());
    EXPECT_EQ(boardText(), ".........");
}

}  // namespace
