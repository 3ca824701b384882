// The water gauge and the ten tiles: the filling step, the symbol cycle and the
// dealing as plain functions, then level 9's "shuihezi" filled and solved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/audio/AudioEngine.h"
#include "minigame_fixture.h"
#include "minigames/WaterGauge.h"

using namespace engine;

namespace {

// The step is refused whole when it would pass the limit, never clamped to it. From 119.5 the next
// point would give 120.5, so the height stays 119.5 and the stop is reported; from 119 it lands
// exactly on 120 and filling is not yet reported as finished, which takes one more call.
TEST(WaterGaugeRules, TheGaugeRisesOnePointAFrameAndStopsBeforeOverfilling) {
    struct Case {
        float height, full;
        bool stops;
        float after;
    } cases[] = {
        {0, 120, false, 1},
        {119, 120, false, 120},
        {120, 120, true, 120},
        {119.5f, 120, true, 119.5f},
    };
    for (const Case& c : cases) {
        watergauge::Fill f = watergauge::fillStep(c.height, c.full);
        EXPECT_EQ(f.full, c.stops) << c.height;
        EXPECT_EQ(f.height, c.after) << c.height;
    }
}

// Symbols run 1 to 4 and wrap to 1, never 0. The index is the whole number after the underscore,
// so "xiay_10" must give 10 and not 1, and a name without digits gives 0, which is no tile.
TEST(WaterGaugeRules, TilesCycleTheirSymbolsAndAreNeverDealtRight) {
    EXPECT_EQ(watergauge::nextSymbol(1), 2);
    EXPECT_EQ(watergauge::nextSymbol(3), 4);
    EXPECT_EQ(watergauge::nextSymbol(4), 1);
    EXPECT_EQ(watergauge::tileIndex("xiay_1"), 1);
    EXPECT_EQ(watergauge::tileIndex("xiay_9"), 9);
    EXPECT_EQ(watergauge::tileIndex("xiay_10"), 10);
    EXPECT_EQ(watergauge::tileIndex("xiay_"), 0);

    // Slot 0 is padding so that tile numbers index the pattern directly; the checks below start at
    // 1.
    const watergauge::Pattern target{0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2};
    for (long seed = 0; seed < 100; ++seed) {
        // Seeding makes each deal repeatable, so a failure can be replayed from the seed in its
        // message.
        srand48(seed);
        watergauge::Pattern p = watergauge::dealPattern(target, lrand48);
        for (int i = 1; i <= 10; ++i) {
            EXPECT_NE(p[i], target[i]) << "seed " << seed << " tile " << i;
            EXPECT_TRUE(p[i] >= 1 && p[i] <= 4);
        }
        EXPECT_FALSE(watergauge::matches(p, target));
    }
    EXPECT_TRUE(watergauge::matches(target, target));
}

class WaterTest : public puzzletest::PuzzleTest {
protected:
    void SetUp() override {
        PuzzleTest::SetUp();
        // The gauge node is looked up once here, while it still answers to "daoshucp"; filling it
        // changes that name and a later lookup would find nothing.
        ASSERT_NE(openPuzzle(9, "shuihezi"), nullptr);
        gauge = piece("daoshucp");
        ASSERT_NE(gauge, nullptr);
    }
    // The gauge keeps its node when it is renamed.
    float height() { return gauge->getContentSize().height; }
    Node* gauge = nullptr;
    // Began and ended are sent separately, both as touch 0, so that frames can pass while the
    // finger is down. Each press needs its release before the next one.
    void press(const std::string& name) {
        Director::getInstance()->getEventDispatcher()->touchBegan(0, at(name));
    }
    void release(Vec2 where) {
        Director::getInstance()->getEventDispatcher()->touchEnded(0, where);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) Director::getInstance()->step(1.0f / 60);
    }
    // Holds the source until the gauge is full and lets go on it, which taps it.
    void fill() {
        // The position is taken first because the source loses its name once the gauge is full.
        // The gauge starts at 10, so 110 frames bring it to 120 and the next one stops it; 130
        // leaves some to spare.
        Vec2 source = at("shuihesui");
        press("shuihesui");
        frames(130);
        release(source);
    }
    // The symbol is read from the picture shown: in "xiay_3.png" the character at index 5 is '3',
    // giving 3.
    int symbolOf(int i) {
        const std::string f = frameOf("xiay_" + std::to_string(i));
        return f.size() > 5 ? f[5] - '0' : 0;
    }
    // Finds a tile by its place in the row, since solved tiles all share one name. Tile 4, for
    // example, sits at x = 157 + 3 * 60 = 337.
    Node* tileNode(int i) {
        for (const auto& c : piece("shuihezi")->getChildren())
            if (c->getPositionX() == 157 + (i - 1) * 60.f && c->getPositionY() == 400)
                return c.get();
        return nullptr;
    }
    // Has to agree with the level 9 pattern the fixture loads; slot 0 is unused here too.
    static constexpr int kTarget[11] = {0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2};
};

TEST_F(WaterTest, TheWaterRisesOnlyWhileHeldAndTheSameSoundResumes) {
    Vec2 source = at("shuihesui");
    press("shuihesui");
    frames(30);
    // 10 at the start plus one point for each of 30 frames.
    EXPECT_FLOAT_EQ(height(), 40);
    // The rule has run while the finger is still down, so it belongs to the press and not to the
    // tap.
    EXPECT_EQ(runs("shuihesui"), "1");
    const int id = mini()->getWaterSoundId();
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PLAYING);
    EXPECT_TRUE(AudioEngine::isLoop(id));
    EXPECT_EQ(AudioEngine::getFile(id).find("liushui_eff.mp3") != std::string::npos, true);
    release(source);
    frames(20);
    EXPECT_FLOAT_EQ(height(), 40);
    // Paused rather than stopped: the id stays valid, and the next hold can resume it.
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PAUSED);

    // Holding the gauge itself fills too, with the same sound.
    press("daoshucp");
    frames(10);
    release(at("daoshucp"));
    EXPECT_FLOAT_EQ(height(), 50);
    EXPECT_EQ(mini()->getWaterSoundId(), id);
    EXPECT_EQ(plays("liushui_eff.mp3"), 1);
    // Holding the gauge runs the source's rule as well, so both ways of filling pass through the
    // same condition.
    EXPECT_EQ(runs("shuihesui"), "2");

    press("shuihesui");
    // From 50 it takes 70 frames to reach 120 and one more to stop, so the finger is held well
    // beyond that.
    frames(200);
    // Full at 120: the first frame that would pass it stops the water.
    EXPECT_FLOAT_EQ(height(), 120);
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PAUSED);
    EXPECT_EQ(piece("shuihesui"), nullptr);
    EXPECT_EQ(piece("daoshucp"), nullptr);
    release(Vec2(700, 400));  // lifted beside it: no tap on the full gauge
    int full = 0;
    // Source and gauge now share one name, so they are counted among the children; a lookup by
    // name would return just one of them.
    for (const auto& c : piece("shuihezi")->getChildren()) full += c->getName() == "chengg_9";
    EXPECT_EQ(full, 2);
    // Touching them no longer fills.
    press("chengg_9");
    frames(5);
    EXPECT_EQ(runs("shuihesui"), "3");
    EXPECT_EQ(plays("liushui_eff.mp3"), 1);
    EXPECT_FLOAT_EQ(height(), 120);
    // Lifted on it, it is a tap on the full gauge: the second stage starts.
    release(at("chengg_9"));
    EXPECT_EQ(piece("chengg_9"), nullptr);
    EXPECT_TRUE(shown("xiay_1"));
}

// The window closed while a finger still holds the source: the water stops with it and
// the lift, which no longer reaches the gauge, is not needed to stop it.
TEST_F(WaterTest, ClosingTheWindowUnderTheFingerStopsTheWaterAndPausesItsSound) {
    auto* d = Director::getInstance()->getEventDispatcher();
    const Vec2 source = at("shuihesui");
    d->touchBegan(1, source);
    frames(30);
    EXPECT_FLOAT_EQ(height(), 40);
    const int id = mini()->getWaterSoundId();
    ASSERT_EQ(AudioEngine::getState(id), AudioState::PLAYING);
    game->tanc("shuihezi", false);
    frames(150);
    EXPECT_FLOAT_EQ(height(), 40);
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PAUSED);
    d->touchEnded(1, source);
    EXPECT_NE(piece("shuihesui"), nullptr);

    // Open again, the gauge fills on from where it stopped, with the same sound.
    game->tanc("shuihezi", true);
    press("shuihesui");
    frames(10);
    EXPECT_FLOAT_EQ(height(), 50);
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PLAYING);
    EXPECT_EQ(plays("liushui_eff.mp3"), 1);
    release(source);
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PAUSED);

    // A cancelled touch (the phone took the screen away) stops it as a lift does.
    d->touchBegan(1, source);
    frames(5);
    d->touchCancelled(1, source);
    frames(20);
    EXPECT_FLOAT_EQ(height(), 55);
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PAUSED);
}

TEST_F(WaterTest, ThePausedWaterSoundEndsWithTheRoom) {
    Vec2 source = at("shuihesui");
    press("shuihesui");
    frames(5);
    release(source);
    const int id = mini()->getWaterSoundId();
    ASSERT_EQ(AudioEngine::getState(id), AudioState::PAUSED);
    // The scene is held by the director and by the fixture, and both references must go before the
    // layer is destroyed and its sound ends.
    Director::getInstance()->reset();
    scene_.reset();
    EXPECT_EQ(AudioEngine::getState(id), AudioState::ERROR_STATE);
}

TEST_F(WaterTest, ARefusedSourceRunsNoWaterAndNoSound) {
    // Set before the press, because the condition is read at touch began. The height then stays at
    // its starting 10.
    rule("shuihesui")->SetAttribute("iskezhixing", "false");
    Vec2 source = at("shuihesui");
    press("shuihesui");
    frames(30);
    release(source);
    EXPECT_FLOAT_EQ(height(), 10);
    EXPECT_EQ(plays("liushui_eff.mp3"), 0);
    EXPECT_EQ(mini()->getWaterSoundId(), AudioEngine::INVALID_AUDIO_ID);
}

TEST_F(WaterTest, TheTilesStartWrongCycleOneByOneAndGoAllAtOnceWhenRight) {
    // A hidden tile does nothing.
    tapPiece("xiay_3");
    EXPECT_EQ(frameOf("xiay_3"), "xiay_1.png");
    EXPECT_EQ(plays("button_click.mp3") + plays("clickwup_tex.mp3"), 0);

    fill();
    EXPECT_EQ(piece("chengg_9"), nullptr);
    EXPECT_FALSE(shown("shguan"));
    EXPECT_TRUE(shown("jhkai"));
    EXPECT_TRUE(shown("zdmmsk"));
    for (int i = 1; i <= 10; ++i) {
        EXPECT_TRUE(shown("xiay_" + std::to_string(i))) << i;
        EXPECT_NE(symbolOf(i), kTarget[i]) << i;
    }

    const int before2 = symbolOf(2), before3 = symbolOf(3);
    tapPiece("xiay_3");
    EXPECT_EQ(symbolOf(3), before3 % 4 + 1);
    EXPECT_EQ(symbolOf(2), before2);

    // Every tile but tile 10 turned right, then tile 10: all renamed in that tap.
    for (int i = 1; i <= 10; ++i) {
        const std::string name = "xiay_" + std::to_string(i);
        while (symbolOf(i) != kTarget[i]) {
            if (i == 10 && (symbolOf(i) % 4 + 1) == kTarget[i]) break;
            tapPiece(name);
        }
    }
    EXPECT_NE(piece("xiay_1"), nullptr);
    tapPiece("xiay_10");
    EXPECT_EQ(piece("xiay_1"), nullptr);
    EXPECT_EQ(tileNode(10)->getName(), "xycngg_9");
    EXPECT_EQ(tileNode(1)->getName(), "xycngg_9");

    // Right at once: every tile glows before any further tap.
    for (int i = 1; i <= 10; ++i) EXPECT_NE(tileNode(i)->getColor(), Color3B::WHITE) << i;

    tapAt(centreOf(tileNode(4)));
    EXPECT_EQ(plays("clickwup_tex.mp3"), 1);
    EXPECT_EQ(piece("xycngg_9"), nullptr);
    EXPECT_EQ(piece("zdmmsk"), nullptr);
    EXPECT_TRUE(shown("jhkai"));
    // The board already went: its timed finish does nothing more.
    frames(120);
    EXPECT_EQ(plays("clickwup_tex.mp3"), 1);
}

TEST_F(WaterTest, ARightPatternTakesTheBoardAwayWithoutAnotherTap) {
    fill();
    // The last right tile renames them all.
    for (int i = 1; i <= 10; ++i)
        while (piece("xiay_" + std::to_string(i)) && symbolOf(i) != kTarget[i])
            tapPiece("xiay_" + std::to_string(i));
    ASSERT_NE(piece("xycngg_9"), nullptr);
    frames(30);
    EXPECT_NE(piece("xycngg_9"), nullptr);
    EXPECT_EQ(plays("clickwup_tex.mp3"), 0);
    frames(60);
    EXPECT_EQ(piece("xycngg_9"), nullptr);
    EXPECT_EQ(piece("zdmmsk"), nullptr);
    EXPECT_EQ(plays("clickwup_tex.mp3"), 1);
}

}  // namespace
