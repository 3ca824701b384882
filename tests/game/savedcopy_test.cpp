// A room's saved copy when the disk lets the game down: a save that does not reach the
// disk still hands the room over within the run and says so once in the hint box; a copy
// that cannot be read is left in place, lays no presets again and is never saved over.
#include <sys/stat.h>

#include "core/LevelXml.h"
#include "gamescene_fixture.h"

namespace {

using namespace roomtest;

class SavedCopyFaults : public RoomTest {
protected:
    void SetUp() override {
        RoomTest::SetUp();
        levelxml::resetSavedCopiesForTesting();
    }
    void TearDown() override {
        levelxml::resetSavedCopiesForTesting();
        RoomTest::TearDown();
    }
    fs::path copy(int level) const {
        return writable() / ("guankapzBak" + std::to_string(level) + ".xml");
    }
    bool isFifo(const fs::path& p) const {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }
};

bool refuseRename(const std::string&) { return false; }

TEST_F(SavedCopyFaults, AFailedSaveStillHandsTheRoomOverAndTellsThePlayerOnce) {
    ASSERT_NE(open("level10", 10), nullptr);
    settle();
    const std::string six = slurp(copy(6));
    engine::FileUtils::getInstance()->setBeforeRenameHookForTesting(refuseRename);
    tap("men");  // saves room 10 and comes back from its copy
    step(1.6f);
    step(1.0f / 60);
    EXPECT_FALSE(fs::exists(copy(10)));
    EXPECT_EQ(game->getLastDialogue(), 5);  // restored from memory, not entered fresh
    EXPECT_EQ(slurp(copy(6)), six);         // so the presets were not laid again
    EXPECT_TRUE(hintShown());
    EXPECT_EQ(hintText(), "Progress could not be saved.");
    EXPECT_EQ(logsWith("told the player that progress could not be saved"), 1);

    // Said once a run, however many saves fail.
    closeDialogues();
    step(6.0f);
    EXPECT_FALSE(hintShown());
    tap("men");
    step(3.0f);
    EXPECT_EQ(logsWith("told the player that progress could not be saved"), 1);
    EXPECT_FALSE(hintShown());

    // Once the disk takes writes again, the copy reaches it within a second.
    engine::FileUtils::getInstance()->setBeforeRenameHookForTesting(nullptr);
    step(1.1f);
    auto onDisk = levelxml::loadDocument(copy(10).string(), levelxml::DocKind::SavedCopy);
    ASSERT_NE(onDisk, nullptr);
    EXPECT_EQ(levelxml::printDocument(*onDisk), levelxml::printDocument(*game->getLevelDocument()));
}

TEST_F(SavedCopyFaults, ACopyThatCannotBeReadIsLeftInPlaceAndNeverSavedOver) {
    ASSERT_NE(open("level10", 10), nullptr);
    settle();
    const std::string playedCopy =
        "<guanka><wupin><men/></wupin><guize><men laiyuan=\"played\"/></guize></guanka>";
    put(copy(6), playedCopy);
    // A FIFO: opening it to read would wait for a writer for ever.
    ASSERT_EQ(mkfifo(copy(10).c_str(), 0600), 0);
    logs.clear();
    game->vjiesuan(10, false);  // a jump back into the room
    step(1.6f);
    step(1.0f / 60);
    EXPECT_EQ(game->getLastDialogue(), 1);  // entered fresh
    EXPECT_EQ(slurp(copy(6)), playedCopy);  // no presets over the rooms it has played
    EXPECT_EQ(logsWith("the saved copy is left in place, not saved over in this run"), 1);
    closeDialogues();

    tap("men");  // its save keeps the room in memory only
    step(1.6f);
    step(1.0f / 60);
    EXPECT_TRUE(isFifo(copy(10)));
    EXPECT_EQ(game->getLastDialogue(), 5);
    EXPECT_EQ(logsWith("not saving over"), 1);
    EXPECT_EQ(logsWith("told the player that progress could not be saved"), 1);

    // The next entry reads the copy again, and takes it once it reads.
    fs::remove(copy(10));
    put(copy(10), playedCopy);
    game->vjiesuan(10, false);
    step(1.6f);
    EXPECT_EQ(attr("men", "laiyuan"), "played");
}

TEST_F(SavedCopyFaults, ACopyThatDoesNotLoadIsKeptAside) {
    ASSERT_NE(open("level10", 10), nullptr);
    settle();
    put(copy(10), "<guanka><wupin>");
    put(copy(10).string() + ".corrupt-1", "an earlier one");
    game->vjiesuan(10, false);
    step(1.6f);
    EXPECT_FALSE(fs::exists(copy(10)));
    EXPECT_EQ(slurp(copy(10).string() + ".corrupt-1"), "an earlier one");
    EXPECT_EQ(slurp(copy(10).string() + ".corrupt-2"), "<guanka><wupin>");
    EXPECT_EQ(logsWith("kept it as " + copy(10).string() + ".corrupt-2"), 1);
    step(1.0f / 60);
    EXPECT_EQ(game->getLastDialogue(), 1);
}

}  // namespace
