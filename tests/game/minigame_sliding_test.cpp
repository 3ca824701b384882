// The sliding picture: dealing and the drop test as plain functions, then the
// level-4 fixture's picture dealt, dragged and solved.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "minigame_fixture.h"
#include "minigames/MiniRandom.h"
#include "minigames/SlidingPicture.h"

using namespace engine;

namespace {

// dealt[tile] is the cell that tile gets, so sixteen distinct values mean every cell is used once.
// Tile 15 takes the one cell left over and has no other to draw, which is why the loop stops at 14
// and home is allowed for it.
TEST(SlidingPictureRules, NoTileButPossiblyTheLastIsDealtHome) {
    bool lastEverHome = false;
    for (long seed = 0; seed < 200; ++seed) {
        srand48(seed);
        auto dealt = slidingpicture::deal(lrand48);
        std::set<int> cells(dealt.begin(), dealt.end());
        EXPECT_EQ(cells.size(), 16u) << "seed " << seed;
        for (int tile = 0; tile < 15; ++tile) EXPECT_NE(dealt[tile], tile) << "seed " << seed;
        lastEverHome = lastEverHome || dealt[15] == 15;
    }
    EXPECT_TRUE(lastEverHome);

    // A draw that lands a tile home is drawn again; the draw picks among the free cells.
    std::vector<long> script = {0, 3, 1, 0, 0, 0};
    // Tile 0 draws index 0, its home, then 3. Tile 1 draws index 1, its home among the free cells
    // 0, 1, 2, 4 and on, then 0. Tiles 2 and 3 draw 0 and get cells 1 and 2, which uses up the
    // script.
    size_t next = 0;
    // From tile 4 on each draw is 1, the second free cell, so tiles 4 to 14 get cells 5 to 15 and
    // cell 4 is left for the last. A constant 0 would offer tile 4 its home at each draw.
    auto dealt = slidingpicture::deal([&] { return next < script.size() ? script[next++] : 1L; });
    EXPECT_EQ(dealt, (std::array<int, 16>{3, 0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 4}));
}

// Half of 40 is 20, and the edge itself is outside. At scale 0.986 the half width is 19.72, so
// 19.5 is in and 20 is out. With scales 1 and 2 the y scale is ignored and 25 misses; with 2 and
// 0.5 the halves are 40 and 10.
TEST(SlidingPictureRules, TheDropAreaIsScaledOnlyWhenTheXScaleIsNotOne) {
    struct Case {
        float x, y;    // the piece, relative to the target
        float sx, sy;  // the target's scale (content 40 x 40)
        bool inside;
    } cases[] = {
        {19.9f, 0, 1, 1, true},  {20.5f, 0, 1, 1, false},          {-19.9f, -19.9f, 1, 1, true},
        {0, -20, 1, 1, false},   {19.5f, 0, 0.986f, 0.986f, true}, {20, 0, 0.986f, 0.986f, false},
        {0, 25, 1, 2, false},    {39, 9.9f, 2, 0.5f, true},        {0, 10, 2, 0.5f, false},
        {40, 0, 2, 0.5f, false},
    };
    const Vec2 target(300, 200);
    for (const Case& c : cases)
        EXPECT_EQ(
            slidingpicture::tarInsprite(target + Vec2(c.x, c.y), target, Size(40, 40), c.sx, c.sy),
            c.inside)
            << c.x << "," << c.y << " scale " << c.sx << "," << c.sy;
}

TEST(MiniRandom, AFixedSeedReplacesTheClockUntilItIsCleared) {
    minirandom::setFixedSeed(5);
    minirandom::seed();
    const long first = lrand48();
    srand48(5);
    EXPECT_EQ(lrand48(), first);
    // The fixed seed holds for later seed() calls until it is cleared, so a test that sets one has
    // to take it back.
    minirandom::setFixedSeed(std::nullopt);
    minirandom::seed();  // the clock again
    EXPECT_NE(lrand48(), first);
}

class SlidingTest : public puzzletest::PuzzleTest {
protected:
    void SetUp() override {
        PuzzleTest::SetUp();
        ASSERT_NE(openPuzzle(4, "pingwzzfan"), nullptr);
    }
    Node* tile(int i) { return piece("img_4g" + std::to_string(i)); }
    Vec2 home(int i) { return mini()->getTiles()[size_t(i)].home; }
    // The tile sitting on tile i's home cell.
    int tileAtHomeOf(int i) {
        // Compares exact positions, which works because a drop either returns a tile to its start
        // or exchanges two tiles' positions. -1 means that no tile is there.
        for (int k = 0; k < 16; ++k)
            if (tile(k)->getPosition() == home(i)) return k;
        return -1;
    }
    // Uses centres because a tile's anchor is its top left corner, so its position is not its
    // middle.
    void dropOn(int from, int onto) { drag(centreOf(tile(from)), centreOf(tile(onto))); }
    // Swaps every tile home, the last swap excluded when `allButLast`.
    void solve(bool allButLast) {
        // Each swap sends tile i home and gives tile k the cell i had. Homes before i are already
        // right and stay untouched, so one pass solves any deal.
        for (int i = 0; i < 16; ++i) {
            int k = tileAtHomeOf(i);
            if (k == i) continue;
            bool last = true;
            // When every later tile except k is home, i and k can only be on each other's cells,
            // and swapping them finishes the picture. Stopping here leaves exactly one swap for a
            // second call.
            for (int j = i + 1; j < 16; ++j)
                if (j != k && tileAtHomeOf(j) != j) last = false;
            if (last && allButLast) return;
            dropOn(i, k);
        }
    }
};

TEST_F(SlidingTest, TheTilesAreCutFromThePictureAndDealtAwayFromHome) {
    EXPECT_FALSE(shown("mamhua_4g"));
    Node* board = piece("pingwzzfan");
    const auto& tiles = mini()->getTiles();
    ASSERT_EQ(tiles.size(), 16u);
    std::set<std::pair<int, int>> cells;
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        auto* s = dynamic_cast<Sprite*>(tile(i));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getParent(), board);
        const int c = i % 4, r = i / 4;
        // Texture rows count downwards while y in the scene grows upwards, so r is added here and
        // subtracted in the home position. Tile 6 has c = 2 and r = 1: it is cut at (80, 40) and
        // its home is (427, 300).
        EXPECT_EQ(s->getTextureRect(), Rect(c * 40.f, r * 40.f, 40, 40));
        EXPECT_FLOAT_EQ(s->getScaleX(), 0.986f);
        EXPECT_EQ(s->getAnchorPoint(), Vec2(0, 1));
        EXPECT_EQ(tiles[size_t(i)].home, Vec2(347 + c * 40.f, 340 - r * 40.f));
        EXPECT_EQ(s->getPosition(),
                  Vec2(347 + tiles[size_t(i)].col * 40.f, 340 - tiles[size_t(i)].row * 40.f));
        if (i < 15) {
            EXPECT_NE(s->getPosition(), home(i));
        }
        cells.insert({tiles[size_t(i)].col, tiles[size_t(i)].row});
        // Every tile takes touches as a piece of the sub-game.
        EXPECT_EQ(listenersOf(s), 1u);
    }
    EXPECT_EQ(cells.size(), 16u);
}

// The level scene and the deal both take the fixed seed: the same deal every run
// (the one the walkthrough with --seed 7 solves).
TEST_F(SlidingTest, AFixedSeedDealsTheSameTilesEveryTime) {
    minirandom::setFixedSeed(7);
    for (int run = 0; run < 2; ++run) {
        // SetUp has already dealt a picture without the fixed seed, so the room is opened afresh.
        // The second run shows that the seed is applied at each opening, not just once.
        Director::getInstance()->reset();
        ASSERT_NE(openPuzzle(4, "pingwzzfan"), nullptr);
        std::vector<int> cells;
        for (const place& p : mini()->getTiles()) cells.push_back(p.row * 4 + p.col);
        // Cells are counted row by row: tile 0 in cell 11 is in row 2, column 3.
        EXPECT_EQ(cells, (std::vector<int>{11, 15, 8, 9, 13, 4, 1, 3, 0, 7, 5, 2, 10, 12, 6, 14}));
    }
    minirandom::setFixedSeed(std::nullopt);
}

TEST_F(SlidingTest, ADropOnNoTileSnapsBackWithAClickAndADropOnOneSwapsTheTwo) {
    const Vec2 start0 = tile(0)->getPosition();
    drag(centreOf(tile(0)), centreOf(tile(0)) + Vec2(6, -6));  // near its own start
    EXPECT_EQ(tile(0)->getPosition(), start0);
    drag(centreOf(tile(0)), Vec2(100, 100));  // far off the grid
    EXPECT_EQ(tile(0)->getPosition(), start0);
    EXPECT_EQ(plays("button_click.mp3"), 2);
    // Dropping a tile back where it came from clicks but doesn't count as a move.
    EXPECT_FALSE(mini()->isMoved());
    EXPECT_EQ(tile(0)->getLocalZOrder(), 0);

    const Vec2 start5 = tile(5)->getPosition();
    dropOn(0, 5);
    EXPECT_EQ(tile(0)->getPosition(), start5);
    EXPECT_EQ(tile(5)->getPosition(), start0);
    EXPECT_EQ(tile(0)->getLocalZOrder(), 0);
    EXPECT_EQ(plays("button_click.mp3"), 3);
    EXPECT_EQ(logsWith("name=img_4g5"), 1);
}

// A phone sends every finger: while one holds a tile, the others move nothing, swap
// nothing and leave the held tile's start alone, even when they outlast the hold.
TEST_F(SlidingTest, WhileATileIsHeldOtherFingersAreIgnoredToTheirEnd) {
    auto* d = Director::getInstance()->getEventDispatcher();
    std::array<Vec2, 16> start;
    for (int i = 0; i < 16; ++i) start[size_t(i)] = tile(i)->getPosition();
    auto expectMoved = [&](std::map<int, int> onto) {  // tile -> the tile whose start it has
        std::set<std::pair<float, float>> cells;
        for (int i = 0; i < 16; ++i) {
            const int to = onto.count(i) ? onto[i] : i;
            EXPECT_EQ(tile(i)->getPosition(), start[size_t(to)]) << "tile " << i;
            EXPECT_EQ(tile(i)->getLocalZOrder(), 0) << "tile " << i;
            cells.insert({tile(i)->getPositionX(), tile(i)->getPositionY()});
        }
        EXPECT_EQ(cells.size(), 16u);  // no two tiles on one cell, no hole
    };

    const Vec2 on0 = centreOf(tile(0)), on3 = centreOf(tile(3));
    const Vec2 on5 = centreOf(tile(5)), on7 = centreOf(tile(7));
    d->touchBegan(1, on0);
    d->touchBegan(2, on5);
    d->touchMoved(2, on7);
    EXPECT_EQ(tile(5)->getPosition(), start[5]);
    d->touchEnded(2, on7);
    d->touchMoved(1, on3);
    EXPECT_EQ(tile(0)->getLocalZOrder(), 1);
    d->touchEnded(1, on3);
    expectMoved({{0, 3}, {3, 0}});
    EXPECT_EQ(plays("button_click.mp3"), 1);

    // A second finger on the held tile itself; then one that goes down during a hold
    // and is still down after it.
    const Vec2 on0now = centreOf(tile(0));
    d->touchBegan(1, on0now);
    d->touchBegan(2, on0now);
    d->touchMoved(2, on5);
    d->touchEnded(2, on5);
    d->touchBegan(3, on7);
    d->touchMoved(1, on5);
    d->touchEnded(1, on5);
    expectMoved({{0, 5}, {5, 3}, {3, 0}});
    d->touchMoved(3, centreOf(tile(0)));
    d->touchEnded(3, centreOf(tile(0)));
    expectMoved({{0, 5}, {5, 3}, {3, 0}});
    EXPECT_EQ(plays("button_click.mp3"), 2);

    // The fingers are free again.
    dropOn(7, 0);
    expectMoved({{0, 7}, {7, 5}, {5, 3}, {3, 0}});
}

// A hold that never lifts (a cancelled touch, the window closed under the finger) puts
// the tile back and leaves the picture free for the next finger.
TEST_F(SlidingTest, ACancelledHoldOrAWindowClosedUnderItPutsTheTileBack) {
    auto* d = Director::getInstance()->getEventDispatcher();
    const Vec2 start0 = tile(0)->getPosition(), start5 = tile(5)->getPosition();
    d->touchBegan(1, centreOf(tile(0)));
    d->touchMoved(1, centreOf(tile(5)));
    d->touchCancelled(1, centreOf(tile(5)));
    EXPECT_EQ(tile(0)->getPosition(), start0);
    EXPECT_EQ(tile(0)->getLocalZOrder(), 0);
    EXPECT_FALSE(mini()->isMoved());
    EXPECT_EQ(plays("button_click.mp3"), 0);

    d->touchBegan(1, centreOf(tile(0)));
    d->touchMoved(1, centreOf(tile(5)));
    d->touchBegan(2, centreOf(tile(7)));
    game->tanc("pingwzzfan", false);
    EXPECT_EQ(tile(0)->getPosition(), start0);
    EXPECT_EQ(tile(0)->getLocalZOrder(), 0);
    game->tanc("pingwzzfan", true);
    d->touchEnded(1, centreOf(tile(5)));  // lifted after the window was closed: nothing
    d->touchEnded(2, centreOf(tile(7)));
    EXPECT_EQ(tile(0)->getPosition(), start0);
    EXPECT_EQ(tile(5)->getPosition(), start5);
    dropOn(0, 5);
    EXPECT_EQ(tile(0)->getPosition(), start5);
    EXPECT_EQ(tile(5)->getPosition(), start0);
}

TEST_F(SlidingTest, TheLastSwapHidesTheTilesReportsTheNoteOnceAndShowsThePicture) {
    solve(/*allButLast=*/true);
    EXPECT_EQ(runs("zhisui_4g"), "<absent>");
    EXPECT_TRUE(shown("img_4g15"));
    solve(/*allButLast=*/false);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FALSE(tile(i)->isVisible()) << i;
        // The tiles are hidden and put behind the rest, not removed, so they can still be looked
        // up by name after the win.
        EXPECT_EQ(tile(i)->getLocalZOrder(), -1) << i;
    }
    EXPECT_EQ(runs("zhisui_4g"), "1");
    EXPECT_EQ(piece("zhisui_4g"), nullptr);
    EXPECT_TRUE(shown("mamhua_4g"));
    EXPECT_EQ(piece("fanmian_28"), nullptr);
    Node* board = piece("pingwzzfan");
    int backs = 0;
    // Both backs have the same name and a lookup by name gives just one node, so the children are
    // counted directly.
    for (const auto& c : board->getChildren()) backs += c->getName() == "zhi_4g" && c->isVisible();
    EXPECT_EQ(backs, 2);
    EXPECT_EQ(logsWith("suesses"), 1);

    // The back says nothing while the whole picture is still there.
    tapAt(Vec2(640, 120));
    EXPECT_EQ(runs("zhi_4g"), "<absent>");
    tapPiece("mamhua_4g");
    EXPECT_EQ(runs("mamhua_4g"), "1");
    EXPECT_EQ(piece("mamhua_4g"), nullptr);
    tapAt(Vec2(640, 120));
    tapAt(Vec2(200, 120));
    // The same tap ran nothing while the whole picture was there. Both backs add to one rule's
    // count, so a tap on each makes 2.
    EXPECT_EQ(runs("zhi_4g"), "2");
}

}  // namespace
