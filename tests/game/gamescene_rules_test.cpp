// The interpreter: the live attribute walk, the counter, rules that run each other,
// change lists with their snapshots, items, moves, renames, frames and rotation.
#include <functional>

#include "engine/scene/SpriteFrameCache.h"
#include "gamescene_fixture.h"

using namespace engine;
using namespace roomtest;
using Ev = GameScene::EventType;
using tinyxml2::XMLAttribute;

namespace {

// The names come in document order, so a test can see where a run appended an attribute.
std::vector<std::string> attributeNames(tinyxml2::XMLElement* e) {
    std::vector<std::string> names;
    for (const XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) names.push_back(a->Name());
    return names;
}

// The sprite is never added to the scene. Rules are found by name, so a named sprite is enough to
// stand for an inventory item or a tapped object.
Ref<Sprite> item(const std::string& name) {
    Ref<Sprite> s = Sprite::create();
    s->setName(name);
    return s;
}

// Room objects hang below the scene root, so a Sprite directly under the game is the one in
// flight. Null means that nothing is flying.
Sprite* flyingSprite(GameScene* game) {
    for (const auto& c : game->getChildren())
        if (auto* s = dynamic_cast<Sprite*>(c.get())) return s;
    return nullptr;
}

using GameSceneWalk = RoomTest;

TEST_F(GameSceneWalk, TheWalkReachesWhatTheRunAppendedAndRewrote) {
    ASSERT_NE(open("walk", 1), nullptr);
    settle();
    // The counter creates iskezhixing="1"; the execute step then runs in the same walk.
    EXPECT_TRUE(ran("lun"));
    // One run does it all: the count reaches 1, the attribute it creates is executed and set to
    // "0", and the object is hidden with setvisible "0" as the record.
    EXPECT_EQ(attr("lun", "znumm"), "1");
    EXPECT_EQ(attr("lun", "iskezhixing"), "0");
    EXPECT_EQ(attr("lun", "setvisible"), "0");
    EXPECT_FALSE(node("lun")->isVisible());

    // Its own change list rewrites tiaozhen ahead of the walk and appends tishi.
    EXPECT_TRUE(ran("deng"));
    EXPECT_EQ(game->getCurrentView(), 3);
    // tishi standing last shows that it was appended during the run. The hint below shows that the
    // walk still reached it.
    EXPECT_EQ(attributeNames(rule("deng")),
              (std::vector<std::string>{"iszhanlia", "tiaozhen", "tishi"}));
    EXPECT_TRUE(hintShown());
    EXPECT_EQ(hintText(), "The lamp is warm.");
}

// The rows fit one rule: a sum that reaches ten times addNum becomes 0. So 90 + 10 = 100 gives 0,
// while 50 + 100 = 150 stays, being below 1000. An empty znumm counts as 0.
TEST_F(GameSceneWalk, TheCounterWrapsEachDecimalPlace) {
    struct Case {
        const char* addNum;
        const char* znumm;
        const char* expected;
    } cases[] = {
        {"10", "90", "0"},
        {"1", "9", "0"},
        {"1", "4", "5"},
        {"100", "900", "0"},
        {"10", "30", "40"},
        {"100", "50", "150"},
        {"1", "", "1"},
        // No overflow at the int limit: the sum is kept whole.
        {"2147483647", "5", "2147483652"},
    };
    ASSERT_NE(open("walk", 1), nullptr);
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.addNum) + " on " + c.znumm);
        tinyxml2::XMLElement* wheel = rule("lunA");
        wheel->SetAttribute("addNum", c.addNum);
        wheel->SetAttribute("znumm", c.znumm);
        // All rows use the same rule element. What an earlier row's execution may have left here
        // could stop the next run or hide the object, so both attributes are dropped first.
        wheel->DeleteAttribute("iskezhixing");
        wheel->DeleteAttribute("setvisible");
        game->clickwup(node("lunA"), Ev::Tap, nullptr);
        EXPECT_EQ(attr("lunA", "znumm"), c.expected);
    }
}

TEST_F(GameSceneWalk, ACounterAddsItsReferencesAndOpensOnTheTarget) {
    ASSERT_NE(open("walk", 1), nullptr);
    settle();
    // 2 + 1 = 3, plus lunA (0) and lunB (20) = 23; the child with an attribute adds nothing.
    EXPECT_TRUE(ran("suozi"));
    // Only the rule's own count is stored. The total of 23 is used for the comparison with the
    // target and is not written back.
    EXPECT_EQ(attr("suozi", "znumm"), "3");
    EXPECT_EQ(attr("suozi", "iskezhixing"), "0");  // created "1", then executed
    EXPECT_FALSE(node("suozi")->isVisible());
}

TEST_F(GameSceneWalk, ARuleThatReachesItselfAgainIsStoppedNotRepeated) {
    ASSERT_NE(open("walk", 1), nullptr);
    settle();
    // The nested run is refused, but the outer one carries on to its hint and still returns true.
    EXPECT_TRUE(ran("ziji"));
    EXPECT_EQ(hintText(), "The outer run went on.");
    EXPECT_EQ(logsWith("\"ziji\" reaches itself again"), 1);

    // Around a loop: A runs B, B's run of A is stopped, both finish once.
    EXPECT_TRUE(ran("quanA"));
    // A repeated run would have counted again and left 2 in either rule.
    EXPECT_EQ(attr("quanA", "znumm"), "1");
    EXPECT_EQ(attr("quanB", "znumm"), "1");
    EXPECT_EQ(logsWith("\"quanA\" reaches itself again"), 1);
}

using GameSceneChanges = RoomTest;

TEST_F(GameSceneChanges, SelectDeselectSelectPutsBackTheValuesFromBeforeTheFirstSelect) {
    ASSERT_NE(open("changes", 1), nullptr);
    settle();
    Ref<Sprite> key = item("yaoshi");
    // The second round matters: a snapshot taken again, or one used up by the first Deselect,
    // would show here as a wrong value or a wrong count.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(game->clickwup(key, Ev::Select, nullptr));
        EXPECT_EQ(attr("men", "iskezhixing"), "1");
        EXPECT_EQ(attr("men", "tishi"), "gexing");
        ASSERT_EQ(game->getChangeLists().snapshots().size(), 1u);
        // This compares element pointers, not text: the snapshot refers to the rule in the live
        // document.
        EXPECT_EQ(game->getChangeLists().snapshots()[0].name, rule("men"));

        EXPECT_TRUE(game->clickwup(key, Ev::Deselect, nullptr));
        EXPECT_EQ(attr("men", "iskezhixing"), "0");
        EXPECT_EQ(attr("men", "tishi"), "");  // it had none: emptied, so skipped
        // With iskezhixing back at "0" the gate is shut, so the rule stops before its hint.
        EXPECT_FALSE(ran("men"));
        EXPECT_FALSE(hintShown());
    }
}

TEST_F(GameSceneChanges, WithTheItemInHandTheDoorOpens) {
    ASSERT_NE(open("changes", 1), nullptr);
    settle();
    Ref<Sprite> key = item("yaoshi");
    game->clickwup(key, Ev::Select, nullptr);
    // Selecting only rewrote the door's rule. The real touch then runs it, so this also covers the
    // door's listener.
    tap("men");
    EXPECT_EQ(game->getCurrentView(), 1);
    EXPECT_TRUE(node("men")->isVisible());  // setbukekvisible
    EXPECT_EQ(hintText(), "The key fits.");
    // Executing wrote setkezhixing's "0"; putting the key away writes the recorded "0".
    game->clickwup(key, Ev::Deselect, nullptr);
    EXPECT_EQ(attr("men", "iskezhixing"), "0");
}

// A snapshot belongs to the target rule, not to the item, and stays after Deselect. The ruler
// therefore finds the key's snapshot and records nothing, so an attribute that only the ruler
// writes has no earlier value to return to and ends up empty.
TEST_F(GameSceneChanges, TwoItemsOnOneTargetShareTheFirstSnapshot) {
    ASSERT_NE(open("changes", 1), nullptr);
    settle();
    Ref<Sprite> key = item("yaoshi");
    Ref<Sprite> ruler = item("chizi");
    game->clickwup(key, Ev::Select, nullptr);
    game->clickwup(key, Ev::Deselect, nullptr);
    game->clickwup(ruler, Ev::Select, nullptr);
    EXPECT_EQ(game->getChangeLists().snapshots().size(), 1u);  // no second snapshot
    EXPECT_EQ(attr("men", "iskezhixing"), "1");
    EXPECT_EQ(attr("men", "setkezhixing"), "1");
    game->clickwup(ruler, Ev::Deselect, nullptr);
    // The first item's snapshot has iskezhixing; it never recorded setkezhixing.
    EXPECT_EQ(attr("men", "iskezhixing"), "0");
    EXPECT_EQ(attr("men", "setkezhixing"), "");
}

TEST_F(GameSceneChanges, TheInHandMessageGoesWhenTheItemIsPutAwayOrUsedUp) {
    ASSERT_NE(open("changes", 1), nullptr);
    settle();
    // These references own the sprites for the whole test. The table keeps raw pointers to them
    // and its lambdas capture them by reference.
    Ref<Sprite> pencil = item("qianbi");
    Ref<Sprite> lens = item("fangdajing");
    struct Case {
        const char* what;
        Sprite* item;
        std::function<void()> then;
        // True means that the box must still be up after `then`, showing the other text.
        bool stays;
        const char* text;  // the text in the box once the item was taken in hand
    } cases[] = {
        {"put away", pencil, [&] { game->clickwup(pencil, Ev::Deselect, nullptr); }, false,
         "Use it somewhere."},
        {"look closer, put away", lens, [&] { game->clickwup(lens, Ev::Deselect, nullptr); }, false,
         "Put it away to look closer."},
        {"used up", pencil, [&] { game->clickwup(item("chouti"), Ev::Tap, nullptr); }, false,
         "Use it somewhere."},
        // Another text took the box: it is not the item's to take down.
        {"another text", pencil,
         [&] {
             // This tap replaces the pencil's message, so putting the pencil away afterwards must
             // leave the box alone.
             game->clickwup(item("taideng"), Ev::Tap, nullptr);
             game->clickwup(pencil, Ev::Deselect, nullptr);
         },
         true, "Use it somewhere."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game->clickwup(c.item, Ev::Select, nullptr);
        ASSERT_TRUE(hintShown());
        EXPECT_EQ(hintText(), c.text);
        c.then();
        EXPECT_EQ(hintShown(), c.stays);
        if (c.stays) {
            EXPECT_EQ(hintText(), "The lamp is warm.");
        }
        // Hidden by hand because the last row leaves the box up, and each row should start without
        // it.
        game->getHintBox()->setVisible(false);
    }
}

TEST_F(GameSceneChanges, AFrameKeptForGoodShowsAtOnceButNotForAnItemInHand) {
    ASSERT_NE(open("changes", 1), nullptr);
    settle();
    auto frameOf = [&] {
        auto* s = dynamic_cast<Sprite*>(node("pingmu"));
        return s && s->getSpriteFrame() ? s->getSpriteFrame()->getName() : "<none>";
    };
    ASSERT_EQ(frameOf(), "star.png");
    Ref<Sprite> lamp = item("dengpao");
    game->clickwup(lamp, Ev::Select, nullptr);
    // An item in hand can be put away again, so its change list leaves the picture as it was. The
    // Tap on kaiguan below has no undo and shows the new frame at once.
    EXPECT_EQ(frameOf(), "star.png");
    game->clickwup(lamp, Ev::Deselect, nullptr);
    game->clickwup(item("kaiguan"), Ev::Tap, nullptr);
    EXPECT_EQ(frameOf(), "gem.png");
    // The rule stores the frame name without its extension: "gem" stands for gem.png.
    EXPECT_EQ(attr("pingmu", "cspfrme"), "gem");
}

TEST_F(GameSceneChanges, ATapWritesForGoodAndAGroupCanStandInForTheChildren) {
    ASSERT_NE(open("changes", 1), nullptr);
    settle();
    Ref<Sprite> stick = item("bangzi");
    EXPECT_TRUE(game->clickwup(stick, Ev::Tap, nullptr));
    EXPECT_EQ(attr("men", "iskezhixing"), "1");
    // A Tap records no snapshot, which is why the Deselect that follows has nothing to put back
    // and the "1" stays.
    EXPECT_TRUE(game->getChangeLists().snapshots().empty());
    game->clickwup(stick, Ev::Deselect, nullptr);
    EXPECT_EQ(attr("men", "iskezhixing"), "1");

    EXPECT_TRUE(ran("guizi"));
    EXPECT_EQ(attr("deng", "zhuangtai"), "A");
    // A group that is not there: the rule ends (true) before its hint.
    EXPECT_TRUE(ran("deng"));
    EXPECT_FALSE(hintShown());
}

using GameSceneItems = RoomTest;

TEST_F(GameSceneItems, FlyingItemsLandInTheInventory) {
    struct Case {
        const char* object;
        // The frame in flight need not be the first item: yiqi flies gem.png and delivers key and
        // star.
        const char* flyFrame;  // null: nothing flies
        std::vector<std::string> items;
        Vec2 scale;
    } cases[] = {
        {"hezi", "star.png", {"star"}, {1, 1}},
        {"yiqi", "gem.png", {"key", "star"}, {1, 1}},
        {"liangge", nullptr, {}, {1, 1}},
        {"xiang", "key.png", {"key"}, {0.5f, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        // A new room for every row, because taking an object removes its entry and fills the
        // inventory that the next row expects to be empty.
        ASSERT_NE(open("items", 1), nullptr);
        settle();
        Node* obj = node(c.object);
        played.clear();
        EXPECT_TRUE(ran(c.object));
        EXPECT_EQ(plays("clickwup_tex.mp3"), 1);
        Sprite* fly = flyingSprite(game);
        if (!c.flyFrame) {
            EXPECT_EQ(fly, nullptr);
            // Nothing was taken, so the object must go on accepting taps.
            EXPECT_FALSE(listenerPaused(obj));
            Director::getInstance()->reset();
            continue;
        }
        ASSERT_NE(fly, nullptr);
        EXPECT_EQ(fly->getSpriteFrame(),
                  SpriteFrameCache::getInstance()->getSpriteFrameByName(c.flyFrame));
        EXPECT_EQ(fly->getPosition(), obj->getPosition());
        // The sprite copies the object's scale on each axis separately; xiang, at 0.5 by 2, would
        // expose a single shared factor.
        EXPECT_EQ(Vec2(fly->getScaleX(), fly->getScaleY()), c.scale);
        // The listener is paused and the entry removed as soon as the flight starts, so the object
        // cannot be taken twice. The item itself arrives only on landing.
        EXPECT_TRUE(listenerPaused(obj));
        auto entries = objectEntries();
        EXPECT_EQ(std::count(entries.begin(), entries.end(), c.object), 0);
        EXPECT_TRUE(itemNames().empty());
        // 42 frames, enough for the flight to end, the sprite to go and the items to arrive.
        step(0.7f);
        EXPECT_EQ(flyingSprite(game), nullptr);
        EXPECT_EQ(itemNames(), c.items);
        EXPECT_EQ(cellNames(), c.items);
        Director::getInstance()->reset();
    }
}

TEST_F(GameSceneItems, AMoveTakesItsFollowersAndRecordsWhereTheyWent) {
    ASSERT_NE(open("items", 1), nullptr);
    settle();
    Node* mover = node("gensui");
    Node* follower = node("zhuanpan");
    Node* after = node("deng");
    // Positions are read before the run, since the followers shift by the same offset as the
    // mover. A mover starting at (100, 100) would give an offset of (300, 200).
    Vec2 offset = Vec2(400, 300) - mover->getPosition();
    Vec2 followerTo = follower->getPosition() + offset;
    Vec2 afterAt = after->getPosition();
    EXPECT_TRUE(ran("gensui"));
    EXPECT_TRUE(listenerPaused(mover));
    // The destination is in the document before any frame is stepped, so the record does not
    // depend on the move finishing.
    EXPECT_EQ(attr("gensui", "setpos"), "1");
    tinyxml2::XMLElement* f = rule("gensui")->FirstChildElement("zhuanpan");
    EXPECT_EQ(std::string(f->Attribute("x")), levelxml::formatReal(followerTo.x));
    EXPECT_EQ(std::string(f->Attribute("y")), levelxml::formatReal(followerTo.y));
    // A child that matches no node is passed over and gets no coordinates.
    EXPECT_EQ(rule("gensui")->FirstChildElement("meiyou")->FirstAttribute(), nullptr);
    step(0.7f);
    EXPECT_EQ(mover->getPosition(), Vec2(400, 300));
    EXPECT_EQ(follower->getPosition(), followerTo);
    EXPECT_EQ(after->getPosition(), afterAt);  // past the child named like the rule
    // The mover ignores touches on the way and takes them again on arrival.
    EXPECT_FALSE(listenerPaused(mover));
}

TEST_F(GameSceneItems, RenamesCarryTheObjectItsEntryAndItsInventoryCell) {
    ASSERT_NE(open("items", 1), nullptr);
    settle();
    Node* obj = node("gaiming");
    tap("gaiming");
    EXPECT_EQ(obj->getName(), "xinming");
    // The same node answers to the new name: it is renamed in place, not replaced.
    EXPECT_EQ(node("xinming"), obj);
    EXPECT_EQ(node("gaiming"), nullptr);
    auto entries = objectEntries();
    // The renamed entry stands last in the object list.
    EXPECT_EQ(entries.back(), "xinming");
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "gaiming"), 0);
    tap("xinming");
    EXPECT_EQ(hintText(), "Renamed.");

    // An item: its cell takes the new name, and its next selection runs the new rule.
    ran("hezi");
    step(0.7f);
    ASSERT_EQ(itemNames(), std::vector<std::string>{"star"});
    Sprite* star = game->getInventory()[0];
    // The box still shows "Renamed.", which would spoil the check that the first selection gives
    // no hint.
    game->getHintBox()->setVisible(false);
    // This selection runs the rule "star", which only renames. The second one finds "star2" and
    // shows its hint.
    EXPECT_TRUE(game->clickwup(star, Ev::Select, nullptr));
    EXPECT_EQ(star->getName(), "star2");
    EXPECT_EQ(cellNames(), std::vector<std::string>{"star2"});
    EXPECT_FALSE(hintShown());
    EXPECT_TRUE(game->clickwup(star, Ev::Select, nullptr));
    EXPECT_TRUE(hintShown());
}

TEST_F(GameSceneItems, ASolvedCodeLockRenamesMimaSpAndItsRuleRemovesTheEntry) {
    ASSERT_NE(open("items", 1), nullptr);
    settle();
    // The pointer is taken before the rename, because lookups by the old name fail afterwards.
    Node* lockNode = node("mima_sp");
    lockNode->setName("guoguan");  // as the code lock does before it runs the rule
    EXPECT_TRUE(game->clickwup(lockNode, Ev::Tap, nullptr));
    EXPECT_TRUE(listenerPaused(lockNode));
    auto entries = objectEntries();
    // The rule that ran is the one for "guoguan", yet the entry it takes out is listed under the
    // old name.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "mima_sp"), 0);
    EXPECT_EQ(node("guoguan"), lockNode);
    EXPECT_EQ(node("mima_sp"), nullptr);
}

TEST_F(GameSceneItems, FramesSoundsAndRotation) {
    ASSERT_NE(open("items", 1), nullptr);
    settle();
    auto* frames = SpriteFrameCache::getInstance();
    played.clear();
    ran("men_sp");
    EXPECT_EQ(static_cast<Sprite*>(node("men_sp"))->getSpriteFrame(),
              frames->getSpriteFrameByName("key.png"));
    // Comparing the whole list shows that the door sound plays instead of the tap sound, not along
    // with it.
    EXPECT_EQ(played, std::vector<std::string>{"open_eff.mp3"});
    played.clear();
    ran("deng");
    ran("deng");  // already showing it: no second sound
    EXPECT_EQ(static_cast<Sprite*>(node("deng"))->getSpriteFrame(),
              frames->getSpriteFrameByName("gem.png"));
    EXPECT_EQ(played, std::vector<std::string>{"clickwup_tex.mp3"});
    // Any door's open frame ("..men.._kai") gets the door sound, not the tap.
    frames->addSpriteFrame(frames->getSpriteFrameByName("gem.png"), "bolimen_kai.png");
    played.clear();
    ran("bolimen");
    EXPECT_EQ(played, std::vector<std::string>{"open_eff.mp3"});

    // Each run adds 100 degrees and wraps at 360: 300 + 100 = 400 becomes 40.
    for (const char* expected : {"100", "200", "300", "40"}) {
        ran("zhuanpan");
        EXPECT_EQ(attr("zhuanpan", "rotation"), expected);
    }
    // The node has to follow the attribute, or the picture and the saved value would part ways.
    EXPECT_FLOAT_EQ(node("zhuanpan")->getRotation(), 40);
}

TEST_F(GameSceneItems, DelistoneTakesTheItemOutOfTheInventoryAndTheHud) {
    ASSERT_NE(open("items", 1), nullptr);
    settle();
    ran("yiqi");
    step(0.7f);
    // Two items are needed here, so that removing the key can be told apart from clearing the
    // list.
    ASSERT_EQ(itemNames(), (std::vector<std::string>{"key", "star"}));
    ran("diu");
    EXPECT_EQ(itemNames(), std::vector<std::string>{"star"});
    EXPECT_EQ(cellNames(), std::vector<std::string>{"star"});
    game->removeonewuplist(nullptr);  // not in the list: nothing happens
    EXPECT_EQ(itemNames(), std::vector<std::string>{"star"});
}

}  // namespace
