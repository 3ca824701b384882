// Switching views: the recorded state of the document laid over each timeline frame,
// and the name index the look-ups go through.
#include "engine/assets/SpriteFrameCache.h"
#include "gamescene_fixture.h"

using namespace engine;
using namespace roomtest;

namespace {

using GameSceneView = RoomTest;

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
    EXPECT_EQ(attr("e", "znumm"), "0");
    EXPECT_EQ(attr("e", "zlweiziname"), "zuA");
    EXPECT_EQ(attr("f", "znumm"), "7");  // buqcmn
    EXPECT_EQ(attr("f", "zlweiziname"), "zuB");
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

}  // namespace
