// The random draws are the same on every compiler and library (the soak's and the
// game's deals), and the soak enters a room the way a player does, even with the title
// screen's language panel left open over the start button.
#include "Monkey.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "menus_fixture.h"
#include "minigames/MiniRandom.h"

namespace {

using namespace menutest;
using engine::Node;

Node* startui(StartLayer* s) { return s->getRootNode()->getChildByName("startui"); }

TEST(MonkeyRandom, DrawsAreFixedByTheGeneratorsDefinition) {
    // splitmix64's published first outputs for the seed 1234567.
    monkey::Random r(1234567);
    for (uint64_t want : {6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull,
                          4593380528125082431ull, 16408922859458223821ull})
        EXPECT_EQ(r.next(), want);
    // Ranges hold their ends, whole and without overflow at the extremes.
    monkey::Random g(7);
    bool sawLo = false, sawHi = false;
    for (int i = 0; i < 2000; ++i) {
        int v = g.between(-3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        sawLo = sawLo || v == -3;
        sawHi = sawHi || v == 3;
        float f = g.betweenf(0.3f, 0.7f);
        ASSERT_GE(f, 0.3f);
        ASSERT_LT(f, 0.7f);
    }
    EXPECT_TRUE(sawLo && sawHi);
    EXPECT_EQ(g.between(5, 5), 5);
    int wide = g.between(INT_MIN, INT_MAX);
    (void)wide;
}

// The game's deals draw from lrand48: its output is fixed by POSIX, so the seed 4 the
// walkthroughs play from deals the same everywhere.
TEST(MiniRandom, TheSeededDrawsAreThoseThePosixGeneratorDefines) {
    minirandom::setFixedSeed(4);
    minirandom::seed();
    for (long want : {1404534344L, 1220337298L, 107704692L, 1573135795L})
        EXPECT_EQ(lrand48(), want);
    minirandom::setFixedSeed(std::nullopt);
}

using MonkeyPlay = MenuTest;

TEST_F(MonkeyPlay, EntersARoomWithTheLanguagePanelLeftOpen) {
    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);
    tap(startui(s)->getChildByName("yuyan_4"));
    stepSeconds(0.5f);
    ASSERT_TRUE(s->getLanguageList()->isVisible());
    monkey::Options o;
    o.actions = 0;
    o.rooms = {1};
    o.seed = 5;
    monkey::Outcome out = monkey::run(o, [] { step(1); });
    // Room 1 was entered; the way back to the title screen is the application's to
    // install, and this fixture has none, so only the entry is asked of it.
    EXPECT_EQ(out.roomVisits[1], 1) << out.message;
    EXPECT_EQ(out.message.find("did not open"), std::string::npos) << out.message;
}

}  // namespace
