// The mini-game layer inside a running level scene: which sub-game shows, which
// nodes take touches, and where each level's taps go. One fixture room
// (fixtures/minigame/room) is copied in as the room of whatever level a test needs;
// every piece's rule counts its runs in "znumm".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/SceneLoader.h"
#include "engine/io/FileUtils.h"
#include "engine/scene/Sprite.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "gamescene_fixture.h"
#include "minigames/gamexiao.h"

using namespace engine;

namespace {

namespace fs = std::filesystem;

const fs::path kMini = fs::path(TENROOMS_TEST_DIR) / "game" / "fixtures" / "minigame";

class MiniGameTest : public roomtest::RoomTest {
protected:
    // The fixture room as level `level`, past its fade-in. Without `withMiniGame`
    // the level has no mini-game file.
    GameScene* openLevel(int level, bool withMiniGame = true) {
        fs::path root = dir / "room";
        fs::remove_all(root);
        const std::string n = std::to_string(level);
        roomtest::put(root / "guanka" / ("MainScene" + n + ".csb"),
                      roomtest::slurp(kMini / "room" / "MainScene.csb"));
        roomtest::put(root / "guanka" / ("guankapz" + n + ".xml"),
                      roomtest::slurp(kMini / "room" / "guankapz.xml"));
        if (withMiniGame)
            roomtest::put(root / "guanka" / ("xiaogame" + n + ".csb"),
                          roomtest::slurp(kMini / "room" / "xiaogame.csb"));
        auto* files = FileUtils::getInstance();
        files->resetForTesting();
        files->setDefaultRoot(root.string());
        files->addSearchPath(kMini.string());
        files->addSearchPath(TENROOMS_RES_DIR);
        files->addSearchPath((dir / "sounds").string());
        files->setWritablePath((dir / "data").string());
        scene_ = GameScene::scene(level);
        if (!scene_) return nullptr;
        Director::getInstance()->runWithScene(scene_);
        game = GameScene::running();
        settle();
        return game;
    }

    gamexiao* mini() const { return game->getMiniGame(); }
    Node* piece(const std::string& name) const {
        return mini() && mini()->getRoot() ? mini()->getRoot()->findDescendant(name) : nullptr;
    }
    void tapPiece(const std::string& name) {
        Node* p = piece(name);
        ASSERT_NE(p, nullptr) << name;
        Vec2 at = centreOf(p);
        touch(at, at);
    }
    void tapAt(Vec2 at) { touch(at, at); }
    // How often the rule of that name ran ("<absent>" for never).
    std::string runs(const std::string& ruleName) { return attr(ruleName, "znumm"); }

    std::vector<std::string> names(const std::vector<Node*>& nodes) const {
        std::vector<std::string> out;
        out.reserve(nodes.size());
        for (Node* n : nodes) out.push_back(n->getName());
        return out;
    }
    std::vector<std::string> visibleTopLevel() const {
        std::vector<std::string> out;
        for (const auto& c : mini()->getRoot()->getChildren())
            if (c->isVisible()) out.push_back(c->getName());
        return out;
    }
    std::string frameOf(const std::string& name) const {
        auto* s = dynamic_cast<Sprite*>(piece(name));
        return s && s->getSpriteFrame() ? s->getSpriteFrame()->getName() : "<none>";
    }
};

TEST_F(MiniGameTest, AnEmptyNameShowsTheWholeFileAndEveryTopLevelNodeTakesTouches) {
    ASSERT_NE(openLevel(1), nullptr);
    game->tanc("", true);
    gamexiao* layer = mini();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getParent(), node("tancly"));
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(layer->getCurrentName(), "");
    EXPECT_EQ(layer->getWheelCode(), 2222);
    EXPECT_EQ(layer->getWaterSoundId(), AudioEngine::INVALID_AUDIO_ID);
    EXPECT_FALSE(layer->isArmed() || layer->isWon() || layer->isLost() || layer->isMoved());

    Node* root = layer->getRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getAnchorPoint(), Vec2(0.5f, 0));
    EXPECT_FLOAT_EQ(root->getPositionX(), 427);
    std::vector<std::string> all;
    for (const auto& c : root->getChildren()) all.push_back(c->getName());
    EXPECT_EQ(visibleTopLevel(), all);
    EXPECT_EQ(names(layer->getnodetouchsp()), all);
    for (const auto& c : root->getChildren()) EXPECT_EQ(listenersOf(c.get()), 1u) << c->getName();
    EXPECT_EQ(listenersOf(piece("hongqiu")), 0u);  // only the top level
    EXPECT_EQ(logsWith("gname:"), 0);
}

TEST_F(MiniGameTest, OpeningTheSameSubGameKeepsItsNodesAnotherOneHidesTheFirst) {
    ASSERT_NE(openLevel(1), nullptr);
    tap("xiaoyouxi");  // its rule: tanc_="yiyou"
    ASSERT_NE(mini(), nullptr);
    EXPECT_EQ(mini()->getCurrentName(), "yiyou");
    EXPECT_EQ(visibleTopLevel(), (std::vector<std::string>{"notouch", "yiyou"}));
    const std::vector<Node*> first = mini()->getnodetouchsp();
    EXPECT_EQ(names(first), (std::vector<std::string>{"hongqiu", "lanqiu", "xiaoh", "notouch"}));
    EXPECT_EQ(logsWith("gname:yiyou"), 1);

    game->tanc("yiyou", true);
    EXPECT_EQ(mini()->getnodetouchsp(), first);
    for (Node* n : first) EXPECT_EQ(listenersOf(n), 1u) << n->getName();
    EXPECT_EQ(logsWith("gname:yiyou"), 1);

    game->tanc("eryou", true);
    EXPECT_EQ(visibleTopLevel(), (std::vector<std::string>{"notouch", "eryou"}));
    EXPECT_EQ(names(mini()->getnodetouchsp()), (std::vector<std::string>{"huangqiu", "notouch"}));
    EXPECT_EQ(listenersOf(piece("hongqiu")), 0u);
    tapPiece("huangqiu");
    EXPECT_EQ(runs("huangqiu"), "1");

    // A name the file lacks: nothing shows, the touch nodes stay, the log says why.
    const std::vector<Node*> before = mini()->getnodetouchsp();
    game->tanc("meiyou", true);
    EXPECT_TRUE(visibleTopLevel().empty());
    EXPECT_EQ(mini()->getnodetouchsp(), before);
    EXPECT_EQ(logsWith("guanka/xiaogame1.csb has no sub-game \"meiyou\""), 1);
}

TEST_F(MiniGameTest, TheBackdropTakesWhatNoPieceTakesAndTheRoomGetsNothing) {
    ASSERT_NE(openLevel(1), nullptr);
    tap("xiaoyouxi");
    ASSERT_NE(mini(), nullptr);
    Vec2 besidePieces = centreOf(node("dipan"));
    tapAt(besidePieces);
    EXPECT_EQ(runs("notouch"), "1");
    EXPECT_EQ(runs("dipan"), "<absent>");
    tapPiece("hongqiu");
    EXPECT_EQ(runs("hongqiu"), "1");
    EXPECT_EQ(runs("notouch"), "1");  // the piece in front took it
}

TEST_F(MiniGameTest, LiftingTheFingerOutsideTheNodeDoesNothing) {
    ASSERT_NE(openLevel(2), nullptr);
    tap("xiaoyouxi");
    ASSERT_NE(mini(), nullptr);
    Node* ball = piece("hongqiu");
    // Down on the ball, up on its neighbour: the ball claimed it and the finger left it.
    touch(centreOf(ball), centreOf(piece("lanqiu")));
    EXPECT_EQ(runs("hongqiu"), "<absent>");
    EXPECT_EQ(runs("lanqiu"), "<absent>");
    EXPECT_EQ(runs("notouch"), "<absent>");
    // Off the centre but still on the ball counts.
    touch(centreOf(ball), ball->convertToWorldSpace(Vec2(2, 2)));
    EXPECT_EQ(runs("hongqiu"), "1");
}

// Which rule a tap on one node of one sub-game reaches, level by level. Each tap
// is made twice: a rule passed on runs twice, a puzzle that only turns or clicks
// plays its click, anything else is swallowed.
TEST_F(MiniGameTest, EachLevelRoutesTapsByItsOwnRules) {
    struct Case {
        int level;
        const char* subGame;
        const char* node;
        bool passedOn;
        int clicks;  // "button_click.mp3" played by the puzzle
    };
    const Case cases[] = {
        {1, "yiyou", "hongqiu", true, 0},
        {2, "eryou", "huangqiu", true, 0},
        {6, "yiyou", "xiaoh", true, 0},
        {3, "mFshuyx", "shu", true, 0},
        {3, "qiangjd", "qiang", true, 0},
        {3, "yiyou", "hongqiu", false, 0},
        // A placed mark before the game is decided: nothing.
        {3, "qxyouxi", "dianji_11", false, 0},
        {3, "mmnode", "mmsuz_1", false, 2},
        {4, "yiyou", "hongqiu", false, 0},
        {5, "yiyou", "hongqiu", false, 0},
        {8, "yiyou", "hongqiu", false, 0},
        // The button shows the wheels; the second tap lands on the wheel over it.
        {7, "lanmiamx", "mimabtn", false, 1},
        {7, "lanmiamx", "lsmmxz", false, 0},
        {7, "yiyou", "hongqiu", false, 0},
        // The water source asks the level script at touch began.
        {9, "shuihezi", "shuihesui", true, 0},
        {9, "yiyou", "hongqiu", true, 0},
        // The dragged piece of the push puzzle, on a board without its other pieces.
        {10, "yiyou", "xiaoh", false, 0},
        {10, "yiyou", "hongqiu", true, 0},
        {11, "yiyou", "hongqiu", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + c.subGame + "/" + c.node);
        ASSERT_NE(openLevel(c.level), nullptr);
        game->tanc(c.subGame, true);
        ASSERT_NE(mini(), nullptr);
        played.clear();
        tapPiece(c.node);
        tapPiece(c.node);
        EXPECT_EQ(runs(c.node), c.passedOn ? "2" : "<absent>");
        if (!c.passedOn) {
            EXPECT_EQ(played.size(), size_t(c.clicks));
            EXPECT_EQ(plays("button_click.mp3"), c.clicks);
        }
        // Whatever the level does with it, a tap never reaches the room below.
        tapAt(centreOf(node("dipan")));
        EXPECT_EQ(runs("dipan"), "<absent>");
        Director::getInstance()->reset();
        logs.clear();
    }
}

TEST_F(MiniGameTest, KaifanFlipsInTwoStepsAndTheBlockAnswersAsZhenTK) {
    ASSERT_NE(openLevel(3), nullptr);
    game->tanc("kaifan", true);
    ASSERT_NE(mini(), nullptr);
    Node* block = piece("tiekuai_sp");
    Node* cover = piece("fanzxy");

    tapPiece("tiekuai_sp");  // not armed yet: nothing
    EXPECT_EQ(runs("tiekuai_sp"), "<absent>");
    EXPECT_EQ(frameOf("tiekuai_sp"), "tiekuai.png");

    Vec2 at = centreOf(cover);
    tapAt(at);
    EXPECT_FLOAT_EQ(mini()->getSwipeStartY(), at.y);
    EXPECT_TRUE(mini()->isArmed());
    EXPECT_EQ(frameOf("fanzxy"), "meifanzhuan.png");
    EXPECT_EQ(runs("fanzxy"), "<absent>");  // the flip is the layer's, not the script's

    tapPiece("tiekuai_sp");
    EXPECT_FALSE(mini()->isArmed());
    EXPECT_FALSE(cover->isVisible());
    EXPECT_EQ(block->getName(), "zhenTK");
    auto* blockSprite = dynamic_cast<Sprite*>(block);
    ASSERT_NE(blockSprite, nullptr);
    EXPECT_EQ(blockSprite->getSpriteFrame()->getName(), "hongkuaifangda.png");
    EXPECT_EQ(runs("tiekuai_sp"), "1");
    EXPECT_EQ(runs("zhenTK"), "<absent>");

    tapAt(centreOf(block));
    EXPECT_EQ(runs("zhenTK"), "1");
    EXPECT_EQ(runs("tiekuai_sp"), "1");

    // The hidden cover no longer arms the flip.
    tapAt(centreOf(cover));
    EXPECT_FALSE(mini()->isArmed());
    tapAt(centreOf(block));
    EXPECT_EQ(runs("zhenTK"), "2");
}

TEST_F(MiniGameTest, TheBackArrowStopsTheListenersAndShowingAgainGivesFreshOnes) {
    ASSERT_NE(openLevel(1), nullptr);
    tap("xiaoyouxi");
    ASSERT_NE(mini(), nullptr);
    gamexiao* layer = mini();
    const std::vector<Node*> pieces = layer->getnodetouchsp();

    tap("xiangyou_7");
    EXPECT_FALSE(layer->isVisible());
    for (Node* n : pieces) EXPECT_EQ(listenersOf(n), 0u) << n->getName();
    tapAt(centreOf(node("dipan")));  // the room is reachable again
    EXPECT_EQ(runs("dipan"), "1");
    EXPECT_EQ(runs("notouch"), "<absent>");

    game->tanc("yiyou", true);
    EXPECT_EQ(game->getMiniGame(), layer);
    EXPECT_TRUE(layer->isVisible());
    for (Node* n : pieces) EXPECT_EQ(listenersOf(n), 1u) << n->getName();
    tapPiece("hongqiu");
    EXPECT_EQ(runs("hongqiu"), "1");
    tapAt(centreOf(node("dipan")));
    EXPECT_EQ(runs("dipan"), "1");
    EXPECT_EQ(runs("notouch"), "1");
}

TEST_F(MiniGameTest, APieceCanSwitchTheWindowToAnotherSubGameFromItsOwnTap) {
    ASSERT_NE(openLevel(1), nullptr);
    tap("xiaoyouxi");
    ASSERT_NE(mini(), nullptr);
    Node* ball = piece("lanqiu");
    tapPiece("lanqiu");  // its rule: tanc_="eryou"
    EXPECT_EQ(runs("lanqiu"), "1");
    EXPECT_EQ(mini()->getCurrentName(), "eryou");
    EXPECT_EQ(names(mini()->getnodetouchsp()), (std::vector<std::string>{"huangqiu", "notouch"}));
    EXPECT_EQ(listenersOf(ball), 0u);
    tapPiece("huangqiu");
    EXPECT_EQ(runs("huangqiu"), "1");
}

TEST_F(MiniGameTest, YunxingReachesAPieceOnlyWhileItsSubGameIsShown) {
    ASSERT_NE(openLevel(1), nullptr);
    ASSERT_TRUE(ran("anniu"));  // yunxing="hongqiu", no window yet
    EXPECT_EQ(runs("hongqiu"), "<absent>");

    tap("xiaoyouxi");
    ASSERT_TRUE(ran("anniu"));
    EXPECT_EQ(runs("hongqiu"), "1");

    tap("xiangyou_7");  // hidden: its pieces are out of reach
    ASSERT_TRUE(ran("anniu"));
    EXPECT_EQ(runs("hongqiu"), "1");

    game->tanc("eryou", true);  // shown, but hongqiu is not a piece of "eryou"
    ASSERT_TRUE(ran("anniu"));
    EXPECT_EQ(runs("hongqiu"), "1");
}

TEST_F(MiniGameTest, AMissingSceneFileGivesAnEmptyWindowTheArrowStillCloses) {
    ASSERT_NE(openLevel(11, /*withMiniGame=*/false), nullptr);
    tap("xiaoyouxi");
    gamexiao* layer = mini();
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(layer->getRoot(), nullptr);
    EXPECT_TRUE(layer->getnodetouchsp().empty());
    EXPECT_EQ(logsWith("gamexiao: guanka/xiaogame11.csb could not be loaded"), 1);
    game->tanc("eryou", true);  // choosing another sub-game of nothing is harmless
    EXPECT_TRUE(layer->getnodetouchsp().empty());

    EXPECT_TRUE(node("xiangyou_7")->isVisible());
    tap("xiangyou_7");
    EXPECT_FALSE(layer->isVisible());
}

TEST_F(MiniGameTest, WithoutALevelSceneATapIsOnlyLogged) {
    openLevel(1);
    Director::getInstance()->reset();  // the mini-game file stays on the search path
    Ref<Scene> bare = Scene::create();
    Ref<gamexiao> layer = gamexiao::create(1, "yiyou");
    ASSERT_NE(layer, nullptr);
    bare->addChild(layer);
    Director::getInstance()->runWithScene(bare);
    game = nullptr;
    Node* ball = layer->getRoot()->findDescendant("hongqiu");
    ASSERT_NE(ball, nullptr);
    tapAt(centreOf(ball));
    EXPECT_EQ(logsWith("no level scene is running; the tap on \"hongqiu\" goes nowhere"), 1);

    // Handed a room, the same tap goes to it.
    testsupport::RecordingRoom room;
    layer->setRoomHost(&room);
    tapAt(centreOf(ball));
    EXPECT_EQ(room.calls, std::vector<std::string>{"runRule hongqiu 0"});
}

}  // namespace
