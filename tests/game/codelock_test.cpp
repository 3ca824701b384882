// The keypad code lock in a fixture room: digits, clear, wrong codes and their
// effect, the answer and room 10's trap code, the back arrow; and the answer table.
#include <gtest/gtest.h>

#include "dialogue/Gameduihua.h"
#include "dialogue/Inputrd.h"
#include "dialogue/MimaTable.h"
#include "dialogue_fixture.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Label.h"
#include "engine/ui/LabelAtlas.h"
#include "engine/ui/ParticleSystem.h"

using namespace engine;

namespace {

// Opens the lock the way a player does and works it by tapping its keys, so a test covers touch
// handling as well as the lock's own logic. The base fixture supplies the room, the recorded
// sounds and the log lines.
class CodeLock : public dlgtest::DialogueTest {
protected:
    // Enters the room, reads past its opening dialogue and taps the lock object.
    Inputrd* openLock(int level) {
        if (!openRoom(level)) return nullptr;
        // Each tap moves the dialogue on, and the loop ends once no Gameduihua is left among the
        // room's children. The limit of ten keeps a dialogue that never closes from hanging the
        // test.
        for (int i = 0; i < 10 && hasDialogue(); ++i) tapAt(Vec2(427, 240));
        lockObject = game->getSceneRoot()->getChildByName("mima_sp");
        if (!lockObject) return nullptr;
        tap(lockObject);
        // This is null if the tap did not open the lock, which callers catch with ASSERT_TRUE.
        lock = game->getCodeLock();
        return lock;
    }
    bool hasDialogue() const {
        for (const auto& c : game->getChildren())
            if (dynamic_cast<Gameduihua*>(c.get())) return true;
        return false;
    }
    // The test's own reference keeps a closed lock alive, so having a parent, not existing, is
    // what shows it is up.
    bool lockIsUp() const { return lock && lock->getParent(); }
    // Keys are found by name, so "31" taps Sprite_3 and then Sprite_1. The lock must be open and
    // the text must hold digits only.
    void press(const std::string& digits) {
        for (char c : digits) tap(lock->getPanel()->getChildByName(std::string("Sprite_") + c));
    }
    void confirm() { tap(lock->getPanel()->getChildByName("zhenque_19")); }
    void clear() { tap(lock->getPanel()->getChildByName("xiaochu")); }
    // Null when the node is missing or is not a particle system.
    ParticleSystem* effect() const {
        return dynamic_cast<ParticleSystem*>(lock->getPanel()->getChildByName("chuwu_lst"));
    }
    std::string hint() const { return game->getHintLabel()->getString(); }

    // Counted references: the tests still look at the lock and the renamed object after the room
    // has closed the keypad.
    Ref<Inputrd> lock;
    Ref<Node> lockObject;
};

TEST_F(CodeLock, OpensWithItsKeypadAndDisplay) {
    ASSERT_TRUE(openLock(1));
    EXPECT_EQ(lock->getParent(), game->getSceneRoot()->getChildByName("tancly"));
    Node* panel = lock->getPanel();
    ASSERT_TRUE(panel);
    EXPECT_FLOAT_EQ(panel->getPositionX(), 427);
    for (int i = 0; i <= 9; ++i)
        EXPECT_TRUE(panel->getChildByName("Sprite_" + std::to_string(i))) << i;
    LabelAtlas* label = lock->getCodeLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->getParent(), panel->getParent()) << "on the root, not on moceng";
    // Positions are compared as stored, each in its own parent's coordinates, since the label and
    // insweiz have different parents.
    EXPECT_EQ(label->getPosition(), panel->getChildByName("insweiz")->getPosition());
    EXPECT_EQ(label->getAnchorPoint(), Vec2(0, 0.5f));
    EXPECT_EQ(label->getItemWidth(), 46);
    EXPECT_EQ(label->getItemHeight(), 49);
    EXPECT_EQ(label->getStartChar(), '0');
    EXPECT_FLOAT_EQ(label->getAdditionalKerning(), -13);
    // The cells start at '0', so ten of them are needed to reach '9'.
    EXPECT_GE(label->getCellCount(), 10) << "res/mimawenzi.png holds the ten digits";
    EXPECT_EQ(label->getString(), "");
    // The effect is there from the start but idle until a wrong code is confirmed.
    ASSERT_TRUE(effect());
    EXPECT_FALSE(effect()->isActive());
}

TEST_F(CodeLock, FourDigitsAtMostThenKeysOnlyClick) {
    ASSERT_TRUE(openLock(1));
    // Opening the room and the lock may already have clicked, so only the difference is counted.
    int clicks = plays("button_click.mp3");
    press("12345");
    EXPECT_EQ(lock->getEnteredCode(), "1234");
    EXPECT_EQ(lock->getCodeLabel()->getString(), "1234");
    EXPECT_EQ(plays("button_click.mp3") - clicks, 5);
    EXPECT_EQ(logsWith({"cnt_int=53"}), 0) << "the fifth key is not taken";
    // The log gives the key's character code: '4' is 52 and was taken, '5' is 53 and was not.
    EXPECT_EQ(logsWith({"cnt_int=52"}), 1);
}

TEST_F(CodeLock, WrongCodesStayAndRestartTheEffectOncePerItsTime) {
    ASSERT_TRUE(openLock(1));
    press("31");  // a short code is a wrong code
    confirm();
    EXPECT_EQ(plays("mmcw_eff.mp3"), 1);
    EXPECT_TRUE(lock->isErrorEffectRunning());
    EXPECT_TRUE(effect()->isActive());
    EXPECT_TRUE(lockIsUp());
    // A wrong code is not wiped; it stays until the clear key is pressed.
    EXPECT_EQ(lock->getEnteredCode(), "31");

    frames(60);  // 1 s: a second wrong code sounds but does not restart the effect
    confirm();
    EXPECT_EQ(plays("mmcw_eff.mp3"), 2);
    // Still running from the first wrong code, about 1 s in; a restart would have put it near 0.
    EXPECT_GT(effect()->getElapsed(), 0.9f);

    // 60 + 45 = 105 frames, which is 1.75 s.
    frames(45);  // past 1.68 s from the first
    EXPECT_FALSE(lock->isErrorEffectRunning());
    EXPECT_FALSE(effect()->isActive());
    // Once the effect has run out, the next wrong code starts it again from zero.
    confirm();
    EXPECT_EQ(plays("mmcw_eff.mp3"), 3);
    EXPECT_TRUE(effect()->isActive());
    EXPECT_LT(effect()->getElapsed(), 0.1f);

    clear();
    EXPECT_EQ(lock->getEnteredCode(), "");
    EXPECT_EQ(lock->getCodeLabel()->getString(), "");
    EXPECT_TRUE(lockIsUp());
}

// The trap code is the mixed case: it closes the lock and runs a rule like a right code, yet plays
// the error sound like a wrong one.
TEST_F(CodeLock, OutcomesByLevelAndCode) {
    struct Case {
        int level;
        const char* code;
        const char* runs;  // null: a wrong code
        int errorSounds;
    } cases[] = {
        {1, "3142", "guoguan", 0},
        // Room 10's trap code is just wrong here.
        {1, "0852", nullptr, 1},
        {1, "2580", nullptr, 1},
        {10, "2580", "guoguan", 0},
        {10, "0852", "shibai_10", 1},
        {10, "3142", nullptr, 1},
    };
    const char* hints[] = {"The lock clicks open.", "That was the wrong clue."};
    // The name the keypad is left with: the right code's for good, its own after the trap.
    auto nameAfter = [](const char* runs) {
        return std::string(runs) == "shibai_10" ? "mima_sp" : runs;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + c.code);
        // The sounds add up over the whole test, so each case starts from an empty list.
        played.clear();
        ASSERT_TRUE(openLock(c.level));
        press(c.code);
        confirm();
        EXPECT_EQ(plays("mmcw_eff.mp3"), c.errorSounds);
        // A wrong code leaves everything as it was: lock up, room still in lock mode, object name
        // unchanged.
        if (!c.runs) {
            EXPECT_TRUE(lockIsUp());
            EXPECT_TRUE(game->isCodeLockOpen());
            EXPECT_EQ(lockObject->getName(), "mima_sp");
            continue;
        }
        EXPECT_FALSE(lockIsUp());
        EXPECT_FALSE(game->isCodeLockOpen());
        // After the trap the object is called mima_sp again, and that is what lets the tap below
        // open the keypad a second time. After the right code it stays guoguan.
        EXPECT_EQ(lockObject->getName(), nameAfter(c.runs));
        EXPECT_TRUE(game->getHintBox()->isVisible());
        EXPECT_EQ(hint(), hints[std::string(c.runs) == "guoguan" ? 0 : 1]);
        if (std::string(c.runs) == "shibai_10") {
            // Tried again at once: the keypad opens the lock as before the trap.
            tap(lockObject);
            EXPECT_TRUE(game->isCodeLockOpen());
        }
        lock.reset();
        lockObject.reset();
    }
}

TEST_F(CodeLock, BackArrowClosesIt) {
    ASSERT_TRUE(openLock(1));
    // A half-entered code must not matter: leaving by the arrow does not judge it, and the object
    // keeps its name.
    press("31");
    Node* arrow = game->getSceneRoot()->getChildByName("xiangyou_7");
    ASSERT_TRUE(arrow->isVisible());
    tap(arrow);
    EXPECT_FALSE(lockIsUp());
    EXPECT_FALSE(game->isCodeLockOpen());
    EXPECT_EQ(lockObject->getName(), "mima_sp");
}

TEST_F(CodeLock, ConfirmWithoutItsRoomOnlyLogs) {
    // No scene root given: a lock shown on its own.
    plainScene();
    // Neither setdmainnode nor setRoomHost is called, so confirm has no room to look for the lock
    // object in.
    lock = Inputrd::create(1);
    ASSERT_TRUE(lock);
    scene->addChild(lock);
    press("3142");
    confirm();
    // Even the right code is neither accepted nor refused here: the lock stays up with its digits,
    // without the error sound or effect.
    EXPECT_TRUE(lockIsUp());
    EXPECT_EQ(lock->getEnteredCode(), "3142");
    EXPECT_EQ(plays("mmcw_eff.mp3"), 0);
    EXPECT_FALSE(lock->isErrorEffectRunning());
    EXPECT_EQ(logsWith({"setdmainnode"}), 1);

    // In a room whose lock object is gone.
    lock.reset();
    ASSERT_TRUE(openLock(1));
    // The lock object is looked up by name at confirm time, so renaming it is enough to make it
    // gone.
    lockObject->setName("weizhi");
    press("3142");
    confirm();
    EXPECT_TRUE(lockIsUp());
    EXPECT_EQ(plays("mmcw_eff.mp3"), 0);
    EXPECT_FALSE(lock->isErrorEffectRunning());
    EXPECT_EQ(logsWith({"mima_sp"}), 1);
}

// The right code closes the lock first, then runs the renamed lock object's rule in the
// room the lock was handed.
TEST_F(CodeLock, ARightCodeClosesTheLockThenRunsItsRule) {
    plainScene();
    Ref<Node> root = Node::create();
    lockObject = Node::create();
    lockObject->setName("mima_sp");
    root->addChild(lockObject);
    testsupport::RecordingRoom room;
    lock = Inputrd::create(1);
    ASSERT_TRUE(lock);
    // The root is where the lock finds the object to rename; the host receives the calls that
    // close the lock and run the rule.
    lock->setdmainnode(root);
    lock->setRoomHost(&room);
    scene->addChild(lock);
    press("3142");
    confirm();
    // The whole list is compared, so the order is fixed and any further call to the room would
    // fail the test.
    EXPECT_EQ(room.calls, (std::vector<std::string>{"closeCodeLock", "runRule guoguan 0"}));
    EXPECT_EQ(lockObject->getName(), "guoguan");
}

TEST_F(CodeLock, LevelWithoutACodeAcceptsNothing) {
    ASSERT_TRUE(openLock(1));
    // A second lock for a level the table does not list, in the same room.
    lock->removeFromParent();
    lock = Inputrd::create(7);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->getCodes().answer.empty());
    lock->setdmainnode(game->getSceneRoot());
    lock->setRoomHost(game);
    game->getSceneRoot()->getChildByName("tancly")->addChild(lock, 1);
    // Entered code and answer are both empty, so a plain comparison would match. An empty answer
    // has to be refused, and it counts as a wrong code with its sound.
    confirm();  // nothing entered against no answer
    EXPECT_TRUE(lockIsUp());
    EXPECT_EQ(plays("mmcw_eff.mp3"), 1);
    EXPECT_EQ(lockObject->getName(), "mima_sp");
}

TEST(MimaTable, ReadsCodesAndRefusesBadOnes) {
    std::vector<std::string> logs;
    // The sink writes into this test's own list, so the old one is kept and put back before the
    // list is destroyed.
    LogSink old =
        setLogSink([&](LogLevel, const char*, const std::string& m) { logs.push_back(m); });
    // A bad answer leaves no code at all, while a bad trap is dropped and the answer kept. The
    // last field says whether at least one log line is expected.
    struct Case {
        const char* what;
        const char* xml;
        int level;
        const char* answer;
        const char* trap;
        bool logs;
    } cases[] = {
        {"plain", "<m><g level='3' answer='0042'/></m>", 3, "0042", "", false},
        {"trap on 10", "<m><g level='10' answer='2580' trap='0852'/></m>", 10, "2580", "0852",
         false},
        {"trap elsewhere ignored", "<m><g level='4' answer='1111' trap='2222'/></m>", 4, "1111", "",
         true},
        {"trap equal to answer", "<m><g level='10' answer='2580' trap='2580'/></m>", 10, "2580", "",
         true},
        {"short trap", "<m><g level='10' answer='2580' trap='85'/></m>", 10, "2580", "", true},
        {"five digits", "<m><g level='3' answer='12345'/></m>", 3, "", "", true},
        {"letters", "<m><g level='3' answer='12a4'/></m>", 3, "", "", true},
        {"signed", "<m><g level='3' answer='+123'/></m>", 3, "", "", true},
        {"no answer", "<m><g level='3'/></m>", 3, "", "", true},
        {"first entry counts", "<m><g level='3' answer='1111'/><g level='3' answer='2222'/></m>", 3,
         "1111", "", true},
        {"bad level skipped", "<m><g level='x' answer='1111'/><g level='3' answer='2222'/></m>", 3,
         "2222", "", true},
        {"no entry", "<m><g level='2' answer='1111'/></m>", 3, "", "", true},
        {"not XML", "<m><g level='3' answer='1111'>", 3, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logs.clear();
        mimatable::Codes codes = mimatable::parse(c.xml, "mima.xml", c.level);
        EXPECT_EQ(codes.answer, c.answer);
        EXPECT_EQ(codes.trap, c.trap);
        EXPECT_EQ(!logs.empty(), c.logs);
        // Every message must name the file, so that a bad table can be found from the log.
        for (const auto& l : logs) EXPECT_NE(l.find("mima.xml"), std::string::npos) << l;
    }
    // The checks above are EXPECTs, which carry on after a failure, so this line is still reached.
    setLogSink(old);
}

TEST(MimaTable, TheShippedTableHasAUsableCodeForEveryRoom) {
    FileUtils::getInstance()->resetForTesting();
    // Reads from the game's own resources instead of the fixture room.
    FileUtils::getInstance()->setDefaultRoot(TENROOMS_RES_DIR);
    std::vector<std::string> logs;
    LogSink old =
        setLogSink([&](LogLevel, const char*, const std::string& m) { logs.push_back(m); });
    for (int level = 1; level <= gamekeys::kLevelCount; ++level) {
        mimatable::Codes c = mimatable::read(level);
        EXPECT_TRUE(mimatable::isCode(c.answer)) << level;
        // The two sides agree only if room 10 has a trap and no other room does.
        EXPECT_EQ(c.trap.empty(), level != 10) << level;
    }
    // The message is built only when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(logs.empty()) << logs.front();
    setLogSink(old);
    FileUtils::getInstance()->resetForTesting();
}

}  // namespace
