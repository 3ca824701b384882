// Switching views: the recorded state of the document laid over each timeline frame,
// and the name index the look-ups go through.
#include "engine/scene/SpriteFrameCache.h"
#include "gamescene_fixture.h"

using namespace engine;
using namespace roomtest;

namespace {

class GameSceneView : public RoomTest {
protected:
    // View 1 entered: its counter "e" reset to 0 and its initial name, "f" kept (buqcmn).
    void expectView1Counters() {
        EXPECT_EQ(attr("e", "znumm"), "0");
        EXPECT_EQ(attr("e", "zlweiziname"), "zuA");
        EXPECT_EQ(attr("f", "znumm"), "7");
        EXPECT_EQ(attr("f", "zlweiziname"), "zuB");
    }
};

TEST_F(GameSceneView, TheDocumentOverridesTheFrameWhereItSaysSo) {
    struct Case {
        int view;
        bool a, b, c;
        Vec2 d;
    } cases[] = {
        // a: setvisible 0 at daoqianz 0; b: djhvisible in every view;
        // c: setvisible 1 at andzhen 3 only; d: setpos in view 0 only (no daoqianz).
        {0, false, true, false, {100, 50}}, {1, true, true, false, {700, 300}},
        {2, true, true, false, {700, 300}}, {3, true, true, true, {700, 300}},
        {0, false, true, false, {100, 50}},
    };
    ASSERT_NE(open("view", 1), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        game->loadactiongotoFrameAndPause(c.view);
        EXPECT_EQ(game->getCurrentView(), c.view);
        EXPECT_EQ(node("a")->isVisible(), c.a);
        EXPECT_EQ(node("b")->isVisible(), c.b);
        EXPECT_EQ(node("c")->isVisible(), c.c);
        EXPECT_EQ(node("d")->getPosition(), c.d);
    }
}

TEST_F(GameSceneView, EnteringAViewResetsItsCountersUnlessKept) {
    ASSERT_NE(open("view", 1), nullptr);
    // Entry applied view 0: neither counter belongs to it.
    EXPECT_EQ(attr("e", "znumm"), "7");
    EXPECT_EQ(attr("e", "zlweiziname"), "zuB");
    game->loadactiongotoFrameAndPause(1);
    expectView1Counters();
}

TEST_F(GameSceneView, RecordedFramesShowAndAnEmptyOneLeavesTheSprite) {
    ASSERT_NE(open("view", 1), nullptr);
    auto* frames = SpriteFrameCache::getInstance();
    EXPECT_EQ(static_cast<Sprite*>(node("g"))->getSpriteFrame(),
              frames->getSpriteFrameByName("gem.png"));
    EXPECT_EQ(static_cast<Sprite*>(node("h"))->getSpriteFrame(),
              frames->getSpriteFrameByName("star.png"));
}

TEST_F(GameSceneView, TheIndexSeesNodesRemovedOrRenamedBehindItsBack) {
    ASSERT_NE(open("view", 1), nullptr);
    Ref<Node> b = node("b");
    game->getSceneRoot()->removeChild(b, true);
    EXPECT_EQ(node("b"), nullptr);
    game->loadactiongotoFrameAndPause(0);  // its rule now names no node: skipped

    Node* a = node("a");
    a->setName("z");
    EXPECT_EQ(node("a"), nullptr);
    EXPECT_EQ(node("z"), a);
    // A new node of a known name is found once the old entry goes stale.
    Ref<Node> again = Node::create();
    again->setName("a");
    game->getSceneRoot()->addChild(again);
    EXPECT_EQ(node("a"), again.get());
}

// A switch reads every rule as it is at that switch: change lists rewrite views,
// positions and visibility between switches.
TEST_F(GameSceneView, ASwitchReadsEachRuleAsItIsNow) {
    ASSERT_NE(open("view", 1), nullptr);
    game->loadactiongotoFrameAndPause(1);
    game->loadactiongotoFrameAndPause(0);
    rule("a")->SetAttribute("daoqianz", "2");
    rule("d")->SetAttribute("daoqianz", "1");
    rule("d")->SetAttribute("x", "-12.25");
    rule("d")->SetAttribute("y", "7");
    game->loadactiongotoFrameAndPause(0);
    EXPECT_TRUE(node("a")->isVisible());
    EXPECT_EQ(node("d")->getPosition(), Vec2(420, 110));  // the timeline's: not its view now
    game->loadactiongotoFrameAndPause(1);
    EXPECT_EQ(node("d")->getPosition(), Vec2(-12.25f, 7));
    game->loadactiongotoFrameAndPause(2);
    EXPECT_FALSE(node("a")->isVisible());
}

TEST_F(GameSceneView, CountersAreResetEveryTimeTheirViewIsEntered) {
    struct Case {
        const char* znumm;
        const char* zlweiziname;  // null: absent
    } cases[] = {{"4", nullptr}, {"00", "zuB"}, {"0", "zuA"}, {"0", "zu"}};
    ASSERT_NE(open("view", 1), nullptr);
    game->loadactiongotoFrameAndPause(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.znumm);
        rule("e")->SetAttribute("znumm", c.znumm);
        rule("e")->DeleteAttribute("zlweiziname");
        if (c.zlweiziname) rule("e")->SetAttribute("zlweiziname", c.zlweiziname);
        game->loadactiongotoFrameAndPause(0);  // not its view: left alone
        EXPECT_EQ(attr("e", "znumm"), c.znumm);
        game->loadactiongotoFrameAndPause(1);
        expectView1Counters();
    }
}

// Between two switches the tree or the rule list changes under the nodes the first one
// found: the second must find them again, and leave alone a node no rule names any more.
TEST_F(GameSceneView, ASwitchAfterTheTreeOrTheRulesChangedFindsItsNodesAgain) {
    enum class Change { NodeReplaced, NodeRenamed, RuleReplaced };
    for (Change change : {Change::NodeReplaced, Change::NodeRenamed, Change::RuleReplaced}) {
        SCOPED_TRACE(int(change));
        ASSERT_NE(open("view", 1), nullptr);
        game->loadactiongotoFrameAndPause(1);
        game->loadactiongotoFrameAndPause(0);
        game->loadactiongotoFrameAndPause(1);
        Ref<Node> old = node("a");
        old->setVisible(true);
        Ref<Node> fresh = Node::create();
        if (change == Change::NodeReplaced) {
            game->getSceneRoot()->removeChild(old, true);
        } else if (change == Change::NodeRenamed) {
            old->setName("z");
        } else {
            // The rule of "a" gives way to one of "e", likely at the same address.
            tinyxml2::XMLElement* list = game->getRuleList();
            tinyxml2::XMLElement* before = rule("meiyou");
            list->DeleteChild(rule("a"));
            tinyxml2::XMLElement* e = game->getLevelDocument()->NewElement("e");
            e->SetAttribute("setvisible", "0");
            e->SetAttribute("daoqianz", "0");
            list->InsertAfterChild(before, e);
            fresh = node("e");
            fresh->setVisible(true);
        }
        if (change != Change::RuleReplaced) {
            fresh->setName("a");
            game->getSceneRoot()->addChild(fresh);
        }
        game->loadactiongotoFrameAndPause(0);
        EXPECT_TRUE(old->isVisible());
        EXPECT_FALSE(fresh->isVisible());
    }
}

// An item's change list that gives a rule a state attribute leaves it empty once the
// item is put away: every switch after that reads it as absent, as the rule had it.
TEST_F(GameSceneView, AnAttributeEmptiedByPuttingAnItemAwayIsAbsent) {
    ASSERT_NE(open("emptied", 1), nullptr);
    Ref<Sprite> lamp = Sprite::create();
    lamp->setName("deng_wp");
    ASSERT_TRUE(game->clickwup(lamp, GameScene::EventType::Select, nullptr));
    game->loadactiongotoFrameAndPause(2);  // in hand, q and r are hidden in view 2
    EXPECT_FALSE(node("q")->isVisible());
    EXPECT_FALSE(node("r")->isVisible());
    ASSERT_TRUE(game->clickwup(lamp, GameScene::EventType::Deselect, nullptr));
    const std::pair<const char*, const char*> emptied[] = {
        {"p", "djhvisible"}, {"q", "daoqianz"}, {"r", "andzhen"}, {"s", "daoqianz"},
        {"t", "setvisible"}, {"u", "setpos"},   {"v", "znumm"}};
    for (const auto& [name, attribute] : emptied) EXPECT_EQ(attr(name, attribute), "") << name;

    for (int view : {1, 2, 0, 1}) {
        SCOPED_TRACE(view);
        game->loadactiongotoFrameAndPause(view);
        // p, r: setvisible 0 at daoqianz 1 only (their djhvisible, andzhen emptied);
        // q: setvisible 0 in no view (daoqianz emptied); t, u in view 0 (setvisible,
        // setpos emptied); counters s, v never reset (daoqianz, znumm emptied).
        EXPECT_EQ(node("p")->isVisible(), view != 1);
        EXPECT_TRUE(node("q")->isVisible());
        EXPECT_EQ(node("r")->isVisible(), view != 1);
        EXPECT_TRUE(node("t")->isVisible());
        EXPECT_EQ(node("u")->getPosition(), Vec2(600, 110));
        EXPECT_EQ(attr("s", "znumm"), "5");
        EXPECT_EQ(attr("s", "zlweiziname"), "zuB");
        EXPECT_EQ(attr("v", "znumm"), "");
    }
}

}  // namespace
