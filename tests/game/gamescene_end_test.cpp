// The level end: the hand-over to the next room (fresh, restored from a saved
// copy, or fresh when there is none), saving, the end of the game, level 10's
// presets, and call-backs that fire after their room was replaced.
#include "core/TitleScreen.h"
#include "engine/render/TextureCache.h"
#include "engine/ui/Label.h"
#include "gamescene_fixture.h"

using namespace engine;
using namespace roomtest;
using Ev = GameScene::EventType;

namespace {

std::string printed(GameScene* game) { return levelxml::printDocument(*game->getLevelDocument()); }

using GameSceneHandOver = RoomTest;

TEST_F(GameSceneHandOver, Level1GoesOnToLevel2FreshWithAnEmptyInventory) {
    ASSERT_NE(open("handover", 1), nullptr);
    settle();
    tap("yaoshi");
    step(0.7f);
    ASSERT_EQ(itemNames(), std::vector<std::string>{"key"});
    Node* oldRoot = game->getSceneRoot();
    Node* tex = node("tex_gug");

    tap("men");
    EXPECT_TRUE(game->isHandOverPending());
    EXPECT_EQ(game->getLevel(), 2);
    EXPECT_EQ(tex->getOpacity(), 0);
    EXPECT_FALSE(listenerPaused(tex));
    // The attribute after isguog ran with the fade under way.
    EXPECT_TRUE(hintShown());
    EXPECT_EQ(hintText(), "The door opens.");
    // The overlay now takes every tap.
    tap("baocun");
    EXPECT_FALSE(fs::exists(writable() / "guankapzBak1.xml"));

    step(1.4f);
    EXPECT_EQ(game->getSceneRoot(), oldRoot);
    EXPECT_EQ(tex->getOpacity(), 255);
    step(0.2f);
    EXPECT_FALSE(game->isHandOverPending());
    EXPECT_NE(game->getSceneRoot(), oldRoot);
    EXPECT_EQ(game->getSceneRoot()->getParent(), game);
    EXPECT_NE(rule("tiaoA"), nullptr);  // room 2's script
    EXPECT_TRUE(store()->getBoolForKey("lv2"));
    EXPECT_EQ(game->getHud()->getLevelNumber(), 2);
    EXPECT_TRUE(itemNames().empty());
    EXPECT_TRUE(cellNames().empty());
    EXPECT_TRUE(game->getChangeLists().snapshots().empty());
    EXPECT_EQ(game->getHintTimer(), 6);
    step(1.0f / 60);
    EXPECT_EQ(game->getLastDialogue(), 1);
}

TEST_F(GameSceneHandOver, ASavedRoomIsRestoredExactlyAsItWasSaved) {
    ASSERT_NE(open("handover", 1), nullptr);
    settle();
    tap("yaoshi");
    step(0.7f);
    tap("baocun");  // saves, then jumps to this same room
    fs::path copy = writable() / "guankapzBak1.xml";
    ASSERT_TRUE(fs::exists(copy));
    std::string saved = slurp(copy);
    EXPECT_EQ(saved, printed(game));
    EXPECT_EQ(saved.rfind("<?xml", 0), 0u);                     // the declaration is kept
    EXPECT_NE(saved.find("\n    <wupin>"), std::string::npos);  // four spaces a level
    EXPECT_EQ(logsWith("destPath=" + copy.string()), 1);

    step(1.6f);
    EXPECT_EQ(game->getLevel(), 1);
    EXPECT_EQ(printed(game), saved);  // read back identically
    EXPECT_EQ(attr("yaoshi", "iskezhixing"), "0");
    EXPECT_EQ(attr("baocun", "kaiguan"), "true");
    auto entries = objectEntries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "yaoshi"), 0);
    EXPECT_EQ(listenersOf(node("yaoshi")), 0u);               // its entry is gone, so is its touch
    EXPECT_EQ(itemNames(), std::vector<std::string>{"key"});  // clearlist="0"
    step(1.0f / 60);
    EXPECT_EQ(game->getLastDialogue(), 5);
}

TEST_F(GameSceneHandOver, AFailedSaveKeepsTheOldCopyAndTheLevelEndGoesOn) {
    ASSERT_NE(open("handover", 1), nullptr);
    settle();
    fs::path copy = writable() / "guankapzBak1.xml";
    std::string old = slurp(kRooms / "handover" / "guanka" / "guankapz1.xml");
    put(copy, old);
    FileUtils::getInstance()->setBeforeRenameHookForTesting(
        [](const std::string&) { return false; });
    tap("baocun");
    FileUtils::getInstance()->setBeforeRenameHookForTesting(nullptr);
    EXPECT_EQ(logsWith("baochunsihbao"), 1);
    EXPECT_EQ(slurp(copy), old);
    EXPECT_TRUE(game->isHandOverPending());
    step(1.6f);
    EXPECT_EQ(printed(game), levelxml::printDocument(*levelxml::parseDocument(
                                 old, "old", levelxml::DocKind::SavedCopy)));
    step(1.0f / 60);
    EXPECT_EQ(game->getLastDialogue(), 5);
}

TEST_F(GameSceneHandOver, JumpsRestoreSavedRoomsAndEnterTheOthersFresh) {
    const std::string savedCopy =
        "<guanka><wupin><biaoji/></wupin><guize><biaoji laiyuan=\"saved\"/></guize></guanka>";
    struct Case {
        const char* trigger;
        int level;
        const char* copy;  // the saved copy found in the writable directory; null: none
        int dialogue;
        const char* laiyuan;
        std::vector<std::string> items;
    } cases[] = {
        {"tiaoA", 3, savedCopy.c_str(), 5, "saved", {"key"}},
        {"tiaoA", 3, nullptr, 1, "script", {"key"}},
        {"tiaoA", 3, "<guanka><wupin>", 1, "script", {"key"}},  // damaged
        {"tiaoB", 4, nullptr, 1, "script", {}},                 // clearlist="1"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.trigger) + (c.copy ? " with a copy" : " without a copy"));
        fs::path copy = writable() / ("guankapzBak" + std::to_string(c.level) + ".xml");
        fs::remove(copy);
        if (c.copy) put(copy, c.copy);
        ASSERT_NE(open("handover", 2), nullptr);
        settle();
        tap("yaoshi");
        step(0.7f);
        tapCell("key");
        ASSERT_TRUE(game->getHud()->isItemSelected());
        tap(c.trigger);
        step(1.6f);
        EXPECT_EQ(game->getLevel(), c.level);
        EXPECT_TRUE(store()->getBoolForKey(gamekeys::levelKey(c.level).c_str()));
        EXPECT_EQ(attr("biaoji", "laiyuan"), c.laiyuan);
        EXPECT_EQ(itemNames(), c.items);
        EXPECT_EQ(cellNames(), c.items);
        EXPECT_FALSE(game->getHud()->isItemSelected());
        if (c.copy && c.dialogue == 5) {
            EXPECT_EQ(slurp(copy), c.copy);  // read, never written over
        } else if (c.copy) {
            // A copy that does not load is kept aside whole; the room starts fresh.
            EXPECT_FALSE(fs::exists(copy));
            EXPECT_EQ(slurp(copy.string() + ".corrupt-1"), c.copy);
        }
        step(1.0f / 60);
        EXPECT_EQ(game->getLastDialogue(), c.dialogue);
        Director::getInstance()->reset();
    }
}

// The title screen the last screen goes back to, as the application installs it.
Ref<Scene> titleForTest() {
    Ref<Scene> s = Scene::create();
    s->setName("title");
    return s;
}

Label* labelNamed(Node* parent, const char* name) {
    return parent ? dynamic_cast<Label*>(parent->getChildByName(name)) : nullptr;
}

TEST_F(GameSceneHandOver, TheLastRoomEndsOnALastScreenThatLeadsBackToTheLevelSelect) {
    store()->setBoolForKey(gamekeys::ismicpalying, true);
    ASSERT_NE(open("handover", 2), nullptr);
    settle();
    int music = AudioHandler::getInstance()->getBgmusicId();
    ASSERT_EQ(AudioEngine::getState(music), AudioState::PLAYING);
    tap("yaoshi");
    step(0.7f);
    Node* root = game->getSceneRoot();
    tap("jieshu");
    EXPECT_TRUE(game->isGameOver());
    EXPECT_EQ(AudioEngine::getState(music), AudioState::ERROR_STATE);
    EXPECT_TRUE(cellNames().empty());
    // The inventory and the menu go with the room.
    EXPECT_FALSE(game->getHud()->isVisible());
    EXPECT_FALSE(game->isScheduled("loop"));
    EXPECT_EQ(game->getHintBox()->getParent(), root);
    EXPECT_EQ(game->getHintBox()->getLocalZOrder(), 5);
    EXPECT_TRUE(hintShown());
    EXPECT_EQ(hintText(), "You are out. Thank you for playing.");
    EXPECT_EQ(game->getChildByName("jieju"), nullptr);  // not before the fade is over

    step(2.0f);
    EXPECT_EQ(game->getSceneRoot(), root);  // no next room
    EXPECT_EQ(game->getLevel(), 2);
    EXPECT_TRUE(store()->getBoolForKey("lv2"));
    EXPECT_TRUE(itemNames().empty());
    EXPECT_EQ(node("tex_gug")->getOpacity(), 255);
    Node* ending = game->getChildByName("jieju");
    ASSERT_NE(ending, nullptr);
    EXPECT_GT(ending->getLocalZOrder(), game->getHud()->getLocalZOrder());
    ASSERT_NE(labelNamed(ending, "jieju_xiaoxi"), nullptr);
    EXPECT_EQ(labelNamed(ending, "jieju_xiaoxi")->getString(),
              "You are out. Thank you for playing.");
    ASSERT_NE(labelNamed(ending, "jieju_end"), nullptr);
    EXPECT_EQ(labelNamed(ending, "jieju_end")->getString(), "The End");
    EXPECT_EQ(labelNamed(ending, "jieju_huiqu")->getString(), "Tap to go back.");

    // Room objects get no taps, and neither does the last screen while it settles.
    titlescreen::install(&titleForTest);
    Director* director = Director::getInstance();
    Scene* running = director->getRunningScene();
    Ref<Scene> keep(running);  // the fixture still looks at the room after the switch
    tap("tiaoA");
    step(0.5f);
    EXPECT_EQ(game->getLevel(), 2);
    EXPECT_EQ(director->getRunningScene(), running);

    // Then a tap anywhere opens the title screen, asked to show its level select.
    step(1.5f);
    touch(Vec2(427, 240), Vec2(427, 240));
    step(0.1f);
    Scene* title = director->getRunningScene();
    ASSERT_NE(title, running);
    EXPECT_EQ(title->getName(), "title");
    EXPECT_NE(title->getChildByName("dakaixuanguan"), nullptr);
    titlescreen::install(nullptr);
}

// A room laid out as the room guide says has its fade layer over every other node
// (z 4): at the end of the game the closing message is drawn over that layer.
TEST_F(GameSceneHandOver, TheClosingMessageIsDrawnAboveEveryNodeOfTheRoom) {
    ASSERT_NE(open("finale", 2), nullptr);
    settle();
    Node* root = game->getSceneRoot();
    tap("jieshu");
    step(2.0f);
    ASSERT_TRUE(game->isGameOver());
    EXPECT_EQ(node("tex_gug")->getOpacity(), 255);
    EXPECT_TRUE(node("tex_gug")->isVisible());
    EXPECT_TRUE(hintShown());
    EXPECT_EQ(hintText(), "You are out. Thank you for playing.");
    // The root's children in draw order: the message comes last.
    ASSERT_EQ(game->getHintBox()->getParent(), root);
    EXPECT_EQ(root->getChildren().back().get(), game->getHintBox());
}

TEST_F(GameSceneHandOver, Level10SetsRooms6And9ToTheirPresetsAndHandsOverItsItem) {
    put(writable() / "guankapzBak6.xml",
        "<guanka><wupin/><guize><men laiyuan=\"played\"/></guize></guanka>");
    ASSERT_NE(open("level10", 10), nullptr);
    for (int n : {6, 9})
        EXPECT_EQ(
            slurp(writable() / ("guankapzBak" + std::to_string(n) + ".xml")),
            slurp(kRooms / "level10" / "guanka" / ("guankasysbak" + std::to_string(n) + ".xml")));
    EXPECT_EQ(itemNames(), std::vector<std::string>{"tjmuc_9g"});
    EXPECT_EQ(cellNames(), std::vector<std::string>{"tjmuc_9g"});
    EXPECT_FALSE(TextureCache::getInstance()->isMissing("tjmuc_9g.png"));
    settle();

    // Coming back from its own saved copy does neither.
    const std::string saved = "<guanka><wupin/><guize><men laiyuan=\"played\"/></guize></guanka>";
    put(writable() / "guankapzBak6.xml", saved);
    tap("men");
    step(1.6f);
    EXPECT_EQ(game->getLevel(), 10);
    EXPECT_EQ(slurp(writable() / "guankapzBak6.xml"), saved);
    EXPECT_TRUE(itemNames().empty());  // clearlist="1", and no new item
    step(1.0f / 60);
    EXPECT_EQ(game->getLastDialogue(), 5);
}

TEST_F(GameSceneHandOver, CallBacksThatOutliveTheirRoomTouchNothingOfIt) {
    ASSERT_NE(open("handover", 1), nullptr);
    settle();
    tap("men");
    step(0.5f);
    // A second level end during the fade is refused: it would count the level up twice.
    Ref<Sprite> door = Sprite::create();
    door->setName("men");
    game->clickwup(door, Ev::Tap, nullptr);
    EXPECT_EQ(logsWith("a level end is under way"), 1);
    // An item set flying late lands after the room it came from is gone.
    step(0.7f);
    game->clickwup(node("yaoshi"), Ev::Tap, nullptr);
    step(1.0f);
    EXPECT_EQ(game->getLevel(), 2);
    EXPECT_NE(rule("tiaoA"), nullptr);
    EXPECT_TRUE(itemNames().empty());
    EXPECT_EQ(logsWith("arrived after its room was left"), 1);
}

}  // namespace
