// The level scene: loading a room, the hint box, touches and the back arrow,
// the gates of a rule and their order, the one-second timer, and rooms that
// cannot be loaded, and a room saved and entered again from its saved copy.
#include "dialogue/Inputrd.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrameCache.h"
#include "gamescene_fixture.h"
#include "level/RoomNames.h"
#include "minigames/gamexiao.h"

using namespace engine;
using namespace roomtest;
using Ev = GameScene::EventType;

namespace {

using GameSceneLoad = RoomTest;

// Loads fixture rooms and checks the state right after loading, the gates that stop a rule, the
// back arrow, the one-second timer and rooms with broken files. Tests that need the untouched
// start look before the first frame; the others call settle() first, because the overlay and then
// the opening dialogue would take their taps. Gates are mostly tested by running a rule directly
// and touch behaviour by real taps through the dispatcher. Rules write into the loaded document,
// so table tests open the room again for each case or hide and reset what the case before it left.
TEST_F(GameSceneLoad, BuildsTheRoomTheHudAndTheHintBoxThenFadesIn) {
    ASSERT_NE(open("gates", 1), nullptr);
    EXPECT_EQ(game->getName(), "gameScene");
    ASSERT_NE(game->getHud(), nullptr);
    EXPECT_EQ(game->getHud()->getParent(), game);
    EXPECT_EQ(game->getHud()->getLocalZOrder(), 1);
    EXPECT_EQ(game->getHud()->getLevelNumber(), 1);
    Node* root = game->getSceneRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getParent(), game);
    EXPECT_EQ(root->getLocalZOrder(), 0);
    EXPECT_EQ(root->getPosition(), Vec2(0, 0));
    EXPECT_EQ(game->getCurrentView(), 0);
    // Starts past 5, the value that hides the box, so no hide falls due before a hint has been
    // shown.
    EXPECT_EQ(game->getHintTimer(), 6);
    EXPECT_FALSE(game->isAdAllowed());

    auto* box = game->getHintBox();
    ASSERT_NE(box, nullptr);
    Size image = box->getImageSize();
    // The sizes below are measured from the picture, so they say something only if the real one
    // was loaded.
    EXPECT_FALSE(TextureCache::getInstance()->isMissing("tishidikuang.png"));
    EXPECT_EQ(box->getParent(), node("tancly"));
    EXPECT_EQ(box->getLocalZOrder(), 2);
    // The anchor is the top left corner, and so is the position in a 480 high window: the box
    // hangs down from the top edge.
    EXPECT_EQ(box->getAnchorPoint(), Vec2(0, 1));
    EXPECT_EQ(box->getPosition(), Vec2(0, 480));
    EXPECT_TRUE(box->isScale9Enabled());
    // All but the leftmost pixel column may stretch. The box is widened to the 854 of the window
    // while its height stays that of the picture.
    EXPECT_EQ(box->getCapInsets(), Rect(1, 0, image.width - 1, image.height));
    EXPECT_EQ(box->getContentSize(), Size(854, image.height));
    EXPECT_FALSE(box->isVisible());
    auto* label = game->getHintLabel();
    EXPECT_EQ(label->getParent(), box);
    EXPECT_EQ(label->getFontFile(), "fonts/fanzzyuan.ttf");
    EXPECT_EQ(label->getFontSize(), 26);
    EXPECT_TRUE(label->hasFont());
    EXPECT_EQ(label->getAnchorPoint(), Vec2(0.5f, 1));
    EXPECT_TRUE(label->isLineBreakWithoutSpace());
    // 0.99 * 854 = 845.46, a little narrower than the box, so that lines break before its edges.
    EXPECT_FLOAT_EQ(label->getMaxLineWidth(), 0.99f * 854);
    // The label hangs from its top centre: 427 is half of 854, and 0.8 leaves a fifth of the box
    // free above the text.
    EXPECT_EQ(label->getPosition(), Vec2(427, 0.8f * image.height));

    // Listed objects and the two fixed nodes get a listener; the rest do not.
    for (const char* n : {"xiangyou_7", "tex_gug", "suo", "hezi", "xiaoyouxi"})
        EXPECT_EQ(listenersOf(node(n)), 1u) << n;
    EXPECT_EQ(listenersOf(node("tancly")), 0u);

    // The overlay blocks touches only until the fade's first step.
    Node* tex = node("tex_gug");
    EXPECT_EQ(tex->getOpacity(), 255);
    EXPECT_TRUE(tex->isVisible());
    EXPECT_EQ(game->getLastDialogue(), 0);
    // A single frame starts the fade, pauses the overlay's listener and brings up the opening
    // dialogue.
    step(1.0f / 60);
    EXPECT_TRUE(listenerPaused(tex));
    EXPECT_EQ(game->getLastDialogue(), 1);
    step(1.0f);
    EXPECT_EQ(tex->getOpacity(), 0);
}

TEST_F(GameSceneLoad, ConstructionStopsTheOldTrackAndStartsTheRoomMusicWhenOn) {
    for (bool music : {false, true}) {
        SCOPED_TRACE(music);
        // Stands for the music of the scene before, which the level has to stop whether or not
        // music is switched on.
        int old = AudioHandler::getInstance()->playBgmusic("start_bg.mp3", 1.0f, true);
        // Set before open(), since the scene reads it while it is being built.
        store()->setBoolForKey(gamekeys::ismicpalying, music);
        ASSERT_NE(open("gates", 1), nullptr);
        EXPECT_EQ(AudioEngine::getState(old), AudioState::ERROR_STATE);
        int now = AudioHandler::getInstance()->getBgmusicId();
        if (music) {
            EXPECT_EQ(AudioEngine::getFile(now), "game_scene_bg.mp3");
            EXPECT_TRUE(AudioEngine::isLoop(now));
            EXPECT_FLOAT_EQ(AudioEngine::getVolume(now), 1.0f);
        } else {
            // The handler still holds the id of the stopped track, so an unchanged id means that
            // no new track was started.
            EXPECT_EQ(now, old);
        }
        Director::getInstance()->reset();
    }
}

using GameSceneGates = RoomTest;

TEST_F(GameSceneGates, GatesStopTheRuleInDocumentOrder) {
    struct Case {
        const char* object;
        int view;
        Ev event;
        bool ran;
        const char* hint;  // null: the box stays hidden
        bool visible;
        const char* iskezhixing;
        int taps;  // tap sounds
    } cases[] = {
        {"suo", 0, Ev::Tap, false, nullptr, true, "0", 0},
        {"hezi", 0, Ev::Tap, true, "An empty box.", false, "0", 0},
        {"chuang", 0, Ev::Tap, false, nullptr, true, "<absent>", 0},
        {"chuang", 2, Ev::Tap, true, "The window is broken.", true, "<absent>", 0},
        // Executed (so written and shown), then stopped by the view gate.
        {"xianzhixing", 0, Ev::Tap, false, nullptr, true, "0", 1},
        // The view gate first: nothing is written.
        {"xianshitu", 0, Ev::Tap, false, nullptr, true, "1", 0},
        {"kong", 0, Ev::Tap, true, "Put it somewhere.", true, "", 0},
        {"kong", 0, Ev::Select, true, "Put it somewhere.", true, "", 0},
        {"kong", 0, Ev::Deselect, true, nullptr, true, "", 0},
        {"yincang", 0, Ev::Tap, true, nullptr, false, "1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object) + " in view " + std::to_string(c.view) + " event " +
                     std::to_string(int(c.event)));
        // A fresh room for each case: the runs write into the document, and a second run of hezi
        // would find its gate shut.
        ASSERT_NE(open("gates", 1), nullptr);
        settle();
        // Set by hand, so the same object can be tried in a view where its gate stops it (chuang
        // in 0) and in one where it passes (chuang in 2).
        game->loadactiongotoFrameAndPause(c.view);
        played.clear();
        EXPECT_EQ(ran(c.object, c.event), c.ran);
        // A shown hint and a true result are separate matters: yincang runs to its end without any
        // hint.
        EXPECT_EQ(hintShown(), c.hint != nullptr);
        if (c.hint) {
            EXPECT_EQ(hintText(), c.hint);
        }
        EXPECT_EQ(node(c.object)->isVisible(), c.visible);
        EXPECT_EQ(attr(c.object, "iskezhixing"), c.iskezhixing);
        EXPECT_EQ(plays("clickwup_tex.mp3"), c.taps);
        Director::getInstance()->reset();
    }
}

TEST_F(GameSceneGates, AnObjectThatExecutedOnceStaysShutAndRecordsItsVisibility) {
    ASSERT_NE(open("gates", 1), nullptr);
    settle();
    EXPECT_TRUE(ran("hezi"));
    // Besides hiding the node, the run stores its visibility in the rule, so it becomes part of
    // the document that gets saved.
    EXPECT_EQ(attr("hezi", "setvisible"), "0");
    // Hidden by hand, because the hint of the first run is still up and would mask a second one.
    game->getHintBox()->setVisible(false);
    EXPECT_FALSE(ran("hezi"));
    EXPECT_FALSE(hintShown());
    // A closed gate writes nothing.
    std::string doc = levelxml::printDocument(*game->getLevelDocument());
    EXPECT_FALSE(ran("suo"));
    // Comparing the whole printed document catches a write to any rule, not just to this one.
    EXPECT_EQ(levelxml::printDocument(*game->getLevelDocument()), doc);
}

TEST_F(GameSceneGates, ATapActsOnlyWhenReleasedInsideTheObject) {
    ASSERT_NE(open("gates", 1), nullptr);
    settle();
    Vec2 inside = centreOf(node("hezi"));
    // Pressed on the box but released 200 to its right, which is outside it: the touch must be
    // dropped without running the rule.
    touch(inside, inside + Vec2(200, 0));
    EXPECT_TRUE(node("hezi")->isVisible());
    EXPECT_FALSE(hintShown());
    touch(inside, inside);
    EXPECT_FALSE(node("hezi")->isVisible());
    EXPECT_EQ(hintText(), "An empty box.");
}

TEST_F(GameSceneGates, TheOverlayTakesEveryTouchUntilTheFadeStarts) {
    ASSERT_NE(open("gates", 1), nullptr);
    tap("hezi");  // before the first step the overlay is still in front
    EXPECT_TRUE(node("hezi")->isVisible());
    step(1.0f / 60);
    // The frame that frees the room from the overlay also opens the dialogue, which would take the
    // tap instead.
    closeDialogues();
    tap("hezi");
    EXPECT_FALSE(node("hezi")->isVisible());
}

TEST_F(GameSceneGates, HintsTakeTheirTextFromTheHintScript) {
    struct Case {
        const char* trigger;
        const char* text;  // null: the text before stays
    } cases[] = {
        {"kong", "Put it somewhere."},                        // puton: the first attribute
        {"tanchu", "Something opens when you put it away."},  // tancts: the first child's text
        {"hezi", "An empty box."},                            // gexing: the object's text
        {"chuang", nullptr},                                  // in view 0 its gate stops it
        {"wuwen", nullptr},                                   // gexing without a text
        {"qita", nullptr},                                    // any other value
    };
    ASSERT_NE(open("gates", 1), nullptr);
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        // A marker text: if it is still there afterwards, the rule showed the box without giving
        // it a new text, or did not run at all.
        game->getHintLabel()->setString("before");
        game->getHintBox()->setVisible(false);
        // A loose sprite with the object's name is enough to find the rule, and every trigger can
        // be run in the one open room.
        Ref<Sprite> trigger = Sprite::create();
        trigger->setName(c.trigger);
        bool ran = game->clickwup(trigger, Ev::Tap, nullptr);
        // Holds for wuwen and qita too: their rules run and show the box although they have no
        // text for it, so the old text stays.
        EXPECT_EQ(hintShown(), ran);
        EXPECT_EQ(hintText(), c.text ? c.text : "before");
    }
    EXPECT_TRUE(game->getHud()->hasPendingPopup());
    EXPECT_EQ(game->getHud()->getPendingPopupName(), "xiang");
}

using GameSceneArrow = RoomTest;

TEST_F(GameSceneArrow, TheBackArrowLeavesCloseUpsLocksAndMiniGames) {
    ASSERT_NE(open("gates", 1), nullptr);
    settle();
    Node* arrow = node("xiangyou_7");
    // The fixture draws the arrow below "tancly" (z 0 < 2); a window's backdrop would
    // cover it, so loading puts it in front.
    EXPECT_GT(arrow->getLocalZOrder(), node("tancly")->getLocalZOrder());

    // Hidden in the main view: a tap does nothing, not even the sound.
    EXPECT_FALSE(arrow->isVisible());
    tap("xiangyou_7");
    EXPECT_EQ(plays("MainButton_eff.mp3"), 0);
    step(0.3f);  // its press feedback runs out

    // Leads to view 2, where the arrow is the way back to the main view.
    tap("qiehuan");
    EXPECT_EQ(game->getCurrentView(), 2);
    EXPECT_TRUE(arrow->isVisible());

    // Press feedback; released outside it only scales back.
    auto* d = Director::getInstance()->getEventDispatcher();
    Vec2 p = centreOf(arrow);
    // Press and release are sent apart, with frames between them, so that the growing of the arrow
    // can be seen.
    d->touchBegan(0, p);
    step(0.2f);
    EXPECT_FLOAT_EQ(arrow->getScale(), 1.2928f);
    // Released 200 above the arrow, so it counts as cancelled: the scale returns, but the view
    // stays and there is no sound.
    d->touchEnded(0, p + Vec2(0, 200));
    step(0.25f);
    EXPECT_FLOAT_EQ(arrow->getScale(), 1.0f);
    EXPECT_EQ(game->getCurrentView(), 2);
    EXPECT_EQ(plays("MainButton_eff.mp3"), 0);

    tap("xiangyou_7");
    EXPECT_EQ(plays("MainButton_eff.mp3"), 1);
    EXPECT_EQ(game->getCurrentView(), 0);
    EXPECT_FALSE(arrow->isVisible());

    // The code lock: opened into "tancly" above the hint box's holder, closed by the arrow.
    tap("mima");
    ASSERT_TRUE(game->isCodeLockOpen());
    ASSERT_NE(game->getCodeLock(), nullptr);
    EXPECT_EQ(game->getCodeLock()->getParent(), node("tancly"));
    EXPECT_EQ(game->getCodeLock()->getLocalZOrder(), 1);
    EXPECT_TRUE(arrow->isVisible());
    // Both windows go into "tancly" and are closed by the same arrow, so a second one is refused
    // while the first is open.
    game->tanc("shuzi", true);  // no mini-game while the lock is open
    EXPECT_FALSE(game->isMiniGameOpen());
    played.clear();
    tap("xiangyou_7");
    EXPECT_EQ(plays("MainButton_eff.mp3"), 1);
    EXPECT_FALSE(game->isCodeLockOpen());
    // The lock is dropped on closing, unlike the mini-game below, which is only hidden.
    EXPECT_EQ(game->getCodeLock(), nullptr);
    EXPECT_FALSE(arrow->isVisible());

    // The mini-game: the arrow hides it and keeps the view; in view 0 the arrow goes too.
    tap("xiaoyouxi");
    ASSERT_TRUE(game->isMiniGameOpen());
    // Kept to compare later: reopening must show this same object, with whatever state the player
    // left in it.
    gamexiao* mini = game->getMiniGame();
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->getParent(), node("tancly"));
    EXPECT_TRUE(mini->isVisible());
    // Changes the view behind the open mini-game. The arrow then has two things to leave, and one
    // tap must close only the nearer one.
    game->loadactiongotoFrameAndPause(2);
    tap("xiangyou_7");
    EXPECT_FALSE(mini->isVisible());
    EXPECT_EQ(game->getCurrentView(), 2);
    // Stays, since view 2 still has to be left.
    EXPECT_TRUE(arrow->isVisible());
    game->tanc("shuzi", true);
    EXPECT_TRUE(mini->isVisible());
    EXPECT_EQ(game->getMiniGame(), mini);  // kept, not made again
    game->loadactiongotoFrameAndPause(0);
    // A hidden arrow ignores taps, so it is shown by hand to reach the case of a mini-game closed
    // in view 0.
    arrow->setVisible(true);
    tap("xiangyou_7");
    EXPECT_FALSE(mini->isVisible());
    EXPECT_FALSE(arrow->isVisible());
}

using GameSceneTimers = RoomTest;

TEST_F(GameSceneTimers, TheHintBoxHidesAtTheFifthTickAfterItWasShown) {
    ASSERT_NE(open("gates", 1), nullptr);
    settle();
    EXPECT_TRUE(ran("kong"));
    // Showing a hint sets the timer back to 0. settle() ended half a second away from a tick, so
    // the steps below cross exactly four ticks and then the fifth.
    EXPECT_EQ(game->getHintTimer(), 0);
    step(4.0f);
    EXPECT_EQ(game->getHintTimer(), 4);
    EXPECT_TRUE(hintShown());
    step(1.0f);
    EXPECT_EQ(game->getHintTimer(), 5);
    EXPECT_FALSE(hintShown());
}

TEST_F(GameSceneTimers, InterstitialsComeEvery159SecondsOnlyWhileAdsAreOn) {
    for (bool ads : {true, false}) {
        SCOPED_TRACE(ads);
        // The store outlives the scene within a test, so the setting is written for both rounds
        // before the room opens.
        store()->setBoolForKey(gamekeys::isguanggao, ads);
        host.interstitialTimes.clear();
        ASSERT_NE(open("gates", 1), nullptr);
        // Times are compared with this start, so it does not matter where the director's clock
        // stood.
        double start = Director::getInstance()->getTotalTime();
        bool timerStayedUp = true;
        // 320 seconds: room for the calls at 159 and 318, and well short of a third at 477.
        for (int i = 0; i < 320 * 60; ++i) {
            // Stepped one frame at a time here so that the timer can be looked at after every
            // frame. A step over many frames could miss a short dip to 5.
            Director::getInstance()->step(1.0f / 60);
            // Without a hint shown the timer wraps from 159 to 6 and never hits 5.
            int t = game->getHintTimer();
            timerStayedUp = timerStayedUp && t >= 6 && t <= 159;
        }
        EXPECT_TRUE(timerStayedUp);
        if (ads) {
            ASSERT_EQ(host.interstitialTimes.size(), 2u);
            // The tolerance is just over one frame of 1/60 s, about 0.0167.
            EXPECT_NEAR(host.interstitialTimes[0] - start, 159.0, 0.02);
            EXPECT_NEAR(host.interstitialTimes[1] - start, 318.0, 0.02);
        } else {
            EXPECT_TRUE(host.interstitialTimes.empty());
        }
        Director::getInstance()->reset();
    }
}

TEST_F(GameSceneTimers, AClosingDialogueShowsOneOnlyPastTheGate) {
    store()->setBoolForKey(gamekeys::isguanggao, true);
    ASSERT_NE(open("gates", 1), nullptr);
    game->tcguang(false);  // entry: the gate opens at the first tick
    EXPECT_TRUE(host.interstitialTimes.empty());
    step(1.0f);
    EXPECT_TRUE(game->isAdAllowed());
    // Uses up the open gate: the interstitial is shown and the gate shuts behind it.
    game->tcguang(false);
    EXPECT_EQ(host.interstitialTimes.size(), 1u);
    EXPECT_FALSE(game->isAdAllowed());
    // 60 ticks after the last one the gate is still shut; the next tick, the 61st, opens it.
    step(60.0f);
    game->tcguang(false);
    EXPECT_EQ(host.interstitialTimes.size(), 1u);
    step(1.0f);
    game->tcguang(false);
    EXPECT_EQ(host.interstitialTimes.size(), 2u);
    store()->setBoolForKey(gamekeys::isguanggao, false);
    // With ads off no call gets through, whichever argument it is given.
    game->tcguang(true);
    EXPECT_EQ(host.interstitialTimes.size(), 2u);
}

using GameSceneBroken = RoomTest;

// A misspelt name is one warning at room load with the real file and line; items, new
// names and triggers, which have no node of their own, are not.
TEST_F(GameSceneBroken, NamesMatchingNoNodeAreLoggedOnceEach) {
    ASSERT_NE(open("broken", 9), nullptr);
    std::string script = (kRooms / "broken/guanka/guankapz9.xml").string();
    std::string scene = (kRooms / "broken/guanka/MainScene9.csb").string();
    std::vector<std::string> warned;
    for (const auto& l : logs)
        if (l.find("matches no node") != std::string::npos) warned.push_back(l);
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(warned.size(), 2u) << testing::PrintToString(warned);
    EXPECT_EQ(warned[0], script + " line 5: object list entry <mne> matches no node of " + scene +
                             "; nothing takes its taps");
    EXPECT_EQ(warned[1],
              script + " line 14: rule <kaimne> matches no node of " + scene + "; it never runs");
    // Wrong names are only reported: the room still loads and can be played.
    EXPECT_TRUE(game->isRoomPlayable());
}

// A rule may name an item that another room hands over with the inventory kept, directly
// or through a room between; an item that reaches the room only through a cleared list,
// or from nowhere, is still warned about.
TEST_F(GameSceneBroken, ItemsOtherRoomsHandOverAreNoStrays) {
    auto rulesWarned = [&] {
        std::vector<std::string> names;
        for (const auto& l : logs) {
            auto at = l.find("rule <");
            if (at != std::string::npos && l.find("matches no node") != std::string::npos)
                names.push_back(l.substr(at + 6, l.find('>', at) - at - 6));
        }
        return names;
    };
    ASSERT_NE(open("handed", 1), nullptr);
    EXPECT_EQ(rulesWarned(), (std::vector<std::string>{"baoshi3", "cuowu"}));
    Director::getInstance()->reset();

    // The shipped last room takes the key of room 6 and the crystal of room 9.
    fs::create_directories(dir / "none");
    logs.clear();
    ASSERT_NE(open((dir / "none").string(), 10), nullptr);
    EXPECT_TRUE(game->isRoomPlayable());
    EXPECT_EQ(rulesWarned(), std::vector<std::string>{});
}

// A rule may name a node of the room's mini-game file instead. That file is read again
// on a later entry only when it has changed; an edit shows at the next entry.
TEST_F(GameSceneBroken, MiniGameNamesFollowTheirFileAcrossEntries) {
    const fs::path room = dir / "room";
    // A copy of the room in the temporary directory, so its mini-game file can be rewritten
    // without touching the fixtures.
    fs::create_directories(room / "guanka");
    for (const char* f : {"guankapz9.xml", "MainScene9.csb"})
        fs::copy_file(kRooms / "broken/guanka" / f, room / "guanka" / f);
    auto writeMiniGame = [&](const std::string& nodes) {
        put(room / "guanka/xiaogame9.csb",
            "<scene version=\"1\"><node name=\"root\"><node name=\"lock\">" + nodes +
                "</node></node></scene>");
    };
    auto ruleWarned = [&] {
        int n = 0;
        for (const auto& l : logs)
            n += l.find("rule <kaimne> matches no node") != std::string::npos;
        return n;
    };
    writeMiniGame("<node name=\"kaimne\"/>");
    // The path is absolute and therefore used as it stands, not looked up below the fixture rooms.
    ASSERT_NE(open(room.string(), 9), nullptr);
    EXPECT_EQ(ruleWarned(), 0);
    const std::pair<const char*, int> entries[] = {
        {"<node name=\"other\"/><node name=\"more\"/>", 1},  // the node went: warned
        {"<node name=\"other\"/><node name=\"more\"/>", 1},  // unchanged: still warned
        {"<node name=\"kaimne\"/>", 0},                      // back again
    };
    for (const auto& [nodes, warnings] : entries) {
        // Also rewritten when the text is the same: the warning must come again even if the file's
        // contents have not changed since the last entry.
        writeMiniGame(nodes);
        engine::Director::getInstance()->step(1.0f / 60);
        // Leaves only the lines of the coming entry, so the count does not include earlier
        // warnings.
        logs.clear();
        // Enters the room again within the same scene, which is what lets something read at an
        // earlier entry be used again.
        ASSERT_TRUE(game->initMyian(false));
        EXPECT_EQ(ruleWarned(), warnings) << nodes;
    }
}

TEST_F(GameSceneBroken, RoomsThatCannotLoadSayWhyAndKeepTheMenu) {
    struct Case {
        int level;
        const char* language;
        std::vector<const char*> logged;  // all in one line
        bool playable;
        const char* picture;  // the message, a text picture of the language
    } cases[] = {
        {5, "CN", {"guankapz5.xml", "XML_ERROR_MISMATCHED_ELEMENT"}, false, "fangjianwufaCN.png"},
        {11, "JP", {"guankapz11.xml", "XML_ERROR_FILE_NOT_FOUND"}, false, "fangjianwufaJP.png"},
        {7, "moren", {"guanka/MainScene7.csb"}, false, "fangjianwufaCN.png"},
        {7, "TW", {"guanka/MainScene7.csb"}, false, "fangjianwufaTW.png"},
        {8, "EN", {"EN/tishi.xml", "XML_ERROR"}, true, "tishiwufaEN.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        logs.clear();
        store()->setStringForKey(gamekeys::yuyan, c.language);
        ASSERT_NE(open("broken", c.level), nullptr);
        bool named = false;
        for (const auto& line : logs) {
            bool all = true;
            for (const char* part : c.logged) all = all && line.find(part) != std::string::npos;
            named = named || all;
        }
        EXPECT_TRUE(named);
        EXPECT_EQ(game->isRoomPlayable(), c.playable);
        EXPECT_TRUE(hintShown());
        EXPECT_EQ(hintText(), "");
        auto* picture =
            dynamic_cast<Sprite*>(game->getHintBox()->getChildByName(GameScene::kProblemPicture));
        ASSERT_NE(picture, nullptr);
        EXPECT_NE(picture->getSpriteFrame(), nullptr);
        EXPECT_EQ(picture->getSpriteFrame(),
                  SpriteFrameCache::getInstance()->getSpriteFrameByName(c.picture));
        ASSERT_NE(game->getHud(), nullptr);
        EXPECT_EQ(game->getHud()->getParent(), game);
        settle();
        EXPECT_EQ(game->getLastDialogue(), c.playable ? 1 : 0);
        // Taps, views and a rule run on what is there, without a crash.
        Node* men = game->getSceneRoot() ? node("men") : nullptr;
        if (men) tap("men");
        game->loadactiongotoFrameAndPause(2);
        EXPECT_EQ(game->getCurrentView(), 2);
        game->loadactiongotoFrameAndPause(0);
        Ref<Sprite> stray = Sprite::create();
        stray->setName("men");
        game->clickwup(stray, Ev::Tap, nullptr);
        step(6.0f);
        // The failure message stays; the hint-script one goes like any hint.
        EXPECT_EQ(hintShown(), !c.playable);
        Director::getInstance()->reset();
    }
}

TEST_F(GameSceneBroken, AnOversizedLevelScriptIsRefusedUnparsed) {
    useRoom("broken");
    std::string many = "<l><o/><r><men";
    for (int i = 0; i < 100000; ++i) many += " a" + std::to_string(i) + "=\"1\"";
    many += "/></r></l>";
    // The room "broken" has no script for level 11, so the lookup falls through to this one on the
    // search path added next.
    put(dir / "extra" / "guanka" / "guankapz11.xml", many);
    engine::FileUtils::getInstance()->addSearchPath((dir / "extra").string());
    logs.clear();
    // Not through open(), which sets up the search paths from scratch and would lose the one just
    // added.
    Ref<Scene> scene = GameScene::scene(11);
    ASSERT_NE(scene, nullptr);
    Director::getInstance()->runWithScene(scene);
    game = GameScene::running();
    ASSERT_NE(game, nullptr);
    int named = 0;
    for (const auto& line : logs)
        named += line.find("guankapz11.xml") != std::string::npos &&
                 line.find("100000 attributes, over the limit of 1024") != std::string::npos;
    // The message names the count and the limit, and it must come once, not once per attribute.
    EXPECT_EQ(named, 1);
    EXPECT_FALSE(game->isRoomPlayable());
    EXPECT_TRUE(hintShown());
    auto* picture =
        dynamic_cast<Sprite*>(game->getHintBox()->getChildByName(GameScene::kProblemPicture));
    ASSERT_NE(picture, nullptr);
    // The fresh store holds no language, and the CN picture is the one used then.
    EXPECT_EQ(picture->getSpriteFrame(),
              SpriteFrameCache::getInstance()->getSpriteFrameByName("fangjianwufaCN.png"));
    Director::getInstance()->reset();
}

using GameSceneRestore = RoomTest;

// The attribute `a` of the rule `name` in a saved copy's text.
std::string savedAttr(const std::string& copy, const char* name, const char* a) {
    auto doc = levelxml::parseDocument(copy, "copy", levelxml::DocKind::SavedCopy);
    if (!doc) return "<no document>";
    tinyxml2::XMLElement* e = levelxml::ruleList(*doc)->FirstChildElement(name);
    const char* v = e ? e->Attribute(a) : nullptr;
    return v ? v : "<absent>";
}

TEST_F(GameSceneRestore, TheItemInHandIsSavedAsPutAwayAndStaysInHand) {
    ASSERT_NE(open("restored", 1), nullptr);
    settle();
    tap("yaoshi");
    step(0.7f);
    ASSERT_EQ(itemNames(), std::vector<std::string>{"gem"});
    tapCell("gem");
    ASSERT_TRUE(game->getHud()->isItemSelected());
    ASSERT_EQ(attr("cao", "iskezhixing"), "1");

    fs::path copy = writable() / "guankapzBak1.xml";
    // The first save hands over; the second comes while that is under way, so the room stays.
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        ASSERT_TRUE(ran("baocun"));
        std::string saved = slurp(copy);
        EXPECT_EQ(savedAttr(saved, "cao", "iskezhixing"), "0");
        EXPECT_EQ(savedAttr(saved, "cao", "tishi"), "gexing");
        EXPECT_TRUE(game->getHud()->isItemSelected());
        EXPECT_EQ(game->getHud()->getSelectedItem(), game->getInventory()[0].get());
        EXPECT_EQ(attr("cao", "iskezhixing"), "1");
        EXPECT_EQ(attr("cao", "tishi"), "");
    }
    // Put away and taken again in the room that stays, the item still works as it did.
    tapCell("gem");
    EXPECT_EQ(attr("cao", "iskezhixing"), "0");
    tapCell("gem");
    EXPECT_EQ(attr("cao", "iskezhixing"), "1");

    step(1.6f);
    ASSERT_EQ(game->getLevel(), 1);
    EXPECT_EQ(attr("cao", "iskezhixing"), "0");
    EXPECT_EQ(attr("cao", "tishi"), "gexing");
    EXPECT_EQ(itemNames(), std::vector<std::string>{"gem"});
    EXPECT_FALSE(game->getHud()->isItemSelected());
    closeDialogues();
    step(1.0f);
    closeDialogues();
    tap("cao");
    EXPECT_EQ(hintText(), "An empty hollow.");
}

// The shipped last room: the tag it hands the player, in hand through the door to room 6.
TEST_F(GameSceneRestore, TheLastRoomSavesItsHollowAsTheScriptHasIt) {
    fs::create_directories(dir / "none");
    ASSERT_NE(open((dir / "none").string(), 10), nullptr);
    settle();
    tapCell("tjmuc_9g");
    ASSERT_EQ(attr("cao_mu10", "iskezhixing"), "1");
    ASSERT_TRUE(ran("men10_6"));
    std::string saved = slurp(writable() / "guankapzBak10.xml");
    EXPECT_EQ(savedAttr(saved, "cao_mu10", "tishi"), "gexing");
    EXPECT_EQ(savedAttr(saved, "cao_mu10", "iskezhixing"), "0");
}

TEST_F(GameSceneRestore, ARoomNeverSavedIsEnteredFreshWithoutAWord) {
    struct Case {
        const char* copy;  // the saved copy in the writable directory; null: none
        int lines;         // log lines naming it
    } cases[] = {{nullptr, 0}, {"<guanka><wupin>", 2}, {"", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy ? c.copy : "none");
        ASSERT_NE(open("restored", 1), nullptr);
        settle();
        fs::path copy = writable() / "guankapzBak1.xml";
        fs::remove(copy);
        if (c.copy) put(copy, c.copy);
        logs.clear();
        game->vjiesuan(1, false);  // a jump: the room comes back from its saved copy
        step(1.6f);
        EXPECT_EQ(logsWith(copy.string()), c.lines);
        EXPECT_EQ(logsWith("XML_ERROR_FILE_NOT_FOUND"), 0);
        EXPECT_EQ(attr("cao", "tishi"), "gexing");  // the level script
        step(1.0f / 60);
        EXPECT_EQ(game->getLastDialogue(), 1);
        Director::getInstance()->reset();
    }
}

TEST_F(GameSceneRestore, ARenamedObjectComesBackUnderItsNewName) {
    ASSERT_NE(open("restored", 1), nullptr);
    settle();
    Node* lamp = node("deng");
    const Vec2 where = lamp->getPosition();
    tap("deng");
    ASSERT_EQ(lamp->getName(), "deng_liang");
    tap("deng_liang");
    EXPECT_EQ(hintText(), "The lamp is lit.");

    tap("baocun");
    step(1.6f);
    ASSERT_EQ(game->getLevel(), 1);
    ASSERT_NE(game->getSceneRoot(), nullptr);
    EXPECT_EQ(node("deng"), nullptr);
    Node* restored = node("deng_liang");
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->getPosition(), where);
    EXPECT_EQ(listenersOf(restored), 1u);
    step(1.0f);
    closeDialogues();
    game->getHintBox()->setVisible(false);
    tap("deng_liang");
    EXPECT_TRUE(hintShown());
    EXPECT_EQ(hintText(), "The lamp is lit.");
    for (const auto& l : logs) EXPECT_EQ(l.find("matches no node"), std::string::npos) << l;
}

TEST(RoomNamesSavedRenames, FollowTheObjectListThroughChainsAndToggles) {
    struct Case {
        const char* what;
        const char* objects;
        const char* rules;
        std::vector<std::string> nodes;  // the scene file's names
        std::vector<std::string> renames;
    } cases[] = {
        {"renamed", "<b/>", "<a setname=\"b\"/>", {"a"}, {"a>b"}},
        {"not yet", "<a/>", "<a setname=\"b\"/>", {"a"}, {}},
        {"no node of the old name", "<b/>", "<a setname=\"b\"/>", {}, {}},
        {"the new name is a node", "<b/>", "<a setname=\"b\"/>", {"a", "b"}, {}},
        {"a chain, in any order",
         "<c/>",
         "<b setname=\"c\"/><a setname=\"b\"/>",
         {"a"},
         {"a>b", "b>c"}},
        {"a toggle, once", "<y/>", "<x setname=\"y\"/><y setname=\"x\"/>", {"x"}, {"x>y"}},
        {"a toggle, twice", "<x/>", "<x setname=\"y\"/><y setname=\"x\"/>", {"x"}, {}},
        {"emptied", "<b/>", "<a setname=\"\"/>", {"a"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string xml = std::string("<g><o>") + c.objects + "</o><r>" + c.rules + "</r></g>";
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
        const auto* objects = doc.RootElement()->FirstChildElement();
        std::vector<std::string> got;
        for (const auto& r : roomnames::savedRenames(
                 objects, objects->NextSiblingElement(), [&](std::string_view n) {
                     return std::find(c.nodes.begin(), c.nodes.end(), n) != c.nodes.end();
                 }))
            got.push_back(r.from + ">" + r.to);
        EXPECT_EQ(got, c.renames);
    }
}

}  // namespace
