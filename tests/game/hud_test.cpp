// The in-level HUD over a small room (fixtures/hudroom): what selecting and
// putting away items tells the level (seen in the level document the items'
// change lists and counters write), the pending mini-game window, removing
// cells, the menu bar and drawer slides, the sound and music buttons, the
// click particle, the "untis" timer, and a HUD scene file that is missing or
// lacks nodes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/AudioHandler.h"
#include "core/GameKeys.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/stage/Director.h"
#include "engine/storage/UserDefault.h"
#include "engine/ui/ParticleSystem.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"
#include "hud/mianSceneui.h"
#include "level/GameScene.h"
#include "popups/Popinterface.h"

using namespace engine;
using engine::ui::Button;
using engine::ui::Widget;
namespace fs = std::filesystem;

namespace {

const fs::path kFixture = fs::path(TENROOMS_TEST_DIR) / "game" / "fixtures" / "hudroom";
constexpr float kFrame = 1.0f / 60;

// Fetched on each call, so no test keeps a dispatcher pointer across the director resets in SetUp
// and TearDown.
EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }

// Time moves in whole frames, rounded to the nearest: step(kFrame) runs one, step(0.4f) runs 24
// and step(0.15f) runs 9. Anything under half a frame runs none.
void step(float seconds) {
    const int frames = int(std::lround(seconds * 60));
    for (int i = 0; i < frames; ++i) Director::getInstance()->step(kFrame);
}

// Press and release are each followed by one frame, so a tap itself takes two frames of game time.
// Checks made right after a tap therefore see slides that have begun but not ended.
void tap(Vec2 p) {
    dispatcher()->touchBegan(0, p);
    step(kFrame);
    dispatcher()->touchEnded(0, p);
    step(kFrame);
}

// The point is where the node is now, so a node that slides must have come to rest before its
// centre is used for a tap.
Vec2 centre(const Node* n) {
    const Size& s = n->getContentSize();
    return n->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
}

// std::all_of is true for an empty range, so the empty check keeps a node without listeners from
// passing as paused. One running listener is enough to make the result false.
bool listenersPaused(Node* n) {
    auto ls = dispatcher()->getListenersForTarget(n);
    return !ls.empty() && std::all_of(ls.begin(), ls.end(), [](auto* l) { return l->isPaused(); });
}

// Files of the sounds alive now (ids are never reused, so a scan finds them all).
std::vector<std::string> liveSounds() {
    std::vector<std::string> files;
    // Asks for ids 1 to 1999 and takes an empty name to mean that no sound lives under that id. A
    // sound with a higher id would be missed, so the bound must grow if one process ever starts
    // that many.
    for (int id = 1; id < 2000; ++id)
        if (std::string f = AudioEngine::getFile(id); !f.empty()) files.push_back(f);
    return files;
}

// Goes by file name alone and does not read the sound's state; the tests that care about pausing
// ask AudioEngine::getState themselves.
bool playing(const std::string& file) {
    auto s = liveSounds();
    return std::find(s.begin(), s.end(), file) != s.end();
}

// Looks at direct children of the HUD only, and tells particles by type, since they are not looked
// up by name.
std::vector<ParticleSystem*> particles(Node* hud) {
    std::vector<ParticleSystem*> out;
    for (auto& c : hud->getChildren())
        if (auto* p = dynamic_cast<ParticleSystem*>(c.get())) out.push_back(p);
    return out;
}

// Asset roots: a scratch folder with stand-in sounds, then the fixture room, then
// the game's res/ (the HUD's scene file and atlas). Fresh store, silent audio.
class HudTest : public ::testing::Test {
protected:
    // The log sink is installed last, so `logs` starts with what the test itself causes. The
    // sounds hold plain text, not audio; they are there to be found by name, and the silent
    // backend is chosen before any HUD is made.
    void SetUp() override {
        char tmpl[] = "/tmp/tenrooms-hud-XXXXXX";
        // mkdtemp writes the chosen name over the six X's, which is why the template is a local
        // char array and not a pointer to a literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directories(dir / "assets");
        fs::create_directories(dir / "data");
        for (const char* f : {"MainButton_eff.mp3", "tc_eff.mp3", "tchuis_eff.mp3", "uibtn_eff.wav",
                              "game_scene_bg.mp3", "clickwup_tex.mp3"})
            std::ofstream(dir / "assets" / f) << "stand-in";
        useRoots({kFixture.string(), TENROOMS_RES_DIR});
        FileUtils::getInstance()->setWritablePath((dir / "data").string());
        UserDefault::getInstance()->setFilePathForTesting((dir / "data" / "store.xml").string());
        Director::getInstance()->reset();
        AudioEngine::useSilentBackend();
        AudioHandler::resetForTesting();
        ui::registerUiReaders();
        registerTextReaders();
        old =
            setLogSink([this](LogLevel, const char*, const std::string& m) { logs.push_back(m); });
    }
    // The director is reset while the sink and the files are still in place. The sink captures
    // `this`, so the old one must be back before the fixture object goes, and the folder is
    // deleted last.
    void TearDown() override {
        Director::getInstance()->reset();
        setLogSink(old);
        UserDefault::getInstance()->setFilePathForTesting("");
        FileUtils::getInstance()->resetForTesting();
        fs::remove_all(dir);
    }

    // Starts from a reset, so a second call in a test replaces the roots SetUp chose instead of
    // adding to them; the writable path has to be set again for the same reason. It must be called
    // before the HUD is made, which is when the scene file is loaded.
    void useRoots(const std::vector<std::string>& extra) {
        auto* files = FileUtils::getInstance();
        files->resetForTesting();
        files->setDefaultRoot((dir / "assets").string());
        for (auto& r : extra) files->addSearchPath(r);
        files->setWritablePath((dir / "data").string());
    }

    // Room 1 of the fixture, running, its fade-in over.
    void startRoom() {
        Ref<Scene> scene = GameScene::scene(1);
        ASSERT_TRUE(scene);
        Director::getInstance()->runWithScene(scene);
        // Both pointers are borrowed from the running scene. A failed ASSERT here ends only this
        // helper, not the test that called it, so the test would go on with a null `level` or
        // `hud`.
        level = GameScene::running();
        ASSERT_NE(level, nullptr);
        hud = level->getHud();
        ASSERT_NE(hud, nullptr);
        step(1.0f);
    }
    Node* mainui() const { return hud->getRootNode()->getChildByName("mainui"); }
    // The drawer, its tab and the hint button are all reached through "wuping", with no null check
    // on the way, so they cannot be used over the partial scene file that lacks that node.
    Node* drawer() const { return mainui()->getChildByName("wuping")->getChildByName("dutu_ly"); }
    Node* tab() const { return drawer()->getChildByName("youtanann1_8"); }
    Node* hintButton() const { return drawer()->getChildByName("tishibtn"); }
    Node* menuButton() const { return mainui()->getChildByName("zhucaid"); }
    ui::ScrollView* bar() const {
        return dynamic_cast<ui::ScrollView*>(
            mainui()->getChildByName("zhuui")->getChildByName("heng"));
    }
    // Button 0 switches the sounds, 1 the music, and 2 opens a pop-up. Their listeners are paused
    // while the bar is closed, so call openBar() before tapping one.
    Button* barButton(int i) const {
        return dynamic_cast<Button*>(bar()->getChildByName("tes" + std::to_string(i)));
    }

    // "hezi" hands over "key" and "gem" (each call two more cells).
    void giveItems() {
        // Calls the level's handler directly instead of tapping the box, so the result does not
        // depend on what lies under a touch point. The 0.7 s, 42 frames, let the items reach the
        // list.
        level->clickwup(level->getSceneRoot()->getChildByName("hezi"), EventType::Tap, nullptr);
        step(0.7f);
    }
    // The tab is a toggle: this opens a closed drawer, but a second call would close it. The 24
    // frames outlast the slide, during which the tab ignores taps.
    void openDrawer() {
        tap(centre(tab()));
        step(0.4f);
    }
    // The wait outlasts the slide; before its end the bar's buttons are not yet listening.
    void openBar() {
        tap(centre(menuButton()));
        step(0.4f);
    }
    // The transparent button of cell `index`.
    Widget* cellButton(long index) const {
        // A cell holds the item's sprite as well as the button, so the button is picked by type.
        // The result is null when the cell or its button does not exist.
        Widget* cell = hud->getInventoryList()->getItem(index);
        if (!cell) return nullptr;
        for (auto& c : cell->getChildren())
            if (auto* b = dynamic_cast<Button*>(c.get())) return b;
        return nullptr;
    }
    // The cell must exist, because centre() dereferences what cellButton() returns, and the drawer
    // must be open, because the list takes no touches while it is closed.
    void tapCell(long index) { tap(centre(cellButton(index))); }

    // Reads the first element of that name in the live rule list, so it sees what the change lists
    // have written so far. A missing element and a missing attribute both come back as an empty
    // string.
    std::string attr(const char* element, const char* name) const {
        auto* e = level->getRuleList()->FirstChildElement(element);
        const char* v = e ? e->Attribute(name) : nullptr;
        return v ? v : "";
    }
    // Runs of an item's rule so far: its "addNum" counts them in "znumm".
    std::string runs(const char* item) const {
        std::string v = attr(item, "znumm");
        return v.empty() ? "0" : v;
    }
    // Searches everything logged since SetUp, as `logs` is not emptied between steps. To prove
    // that one particular step logged something, the text must not have appeared earlier in the
    // test.
    bool logged(const std::string& part) const {
        return std::any_of(logs.begin(), logs.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    bool arrowVisible() const {
        return level->getSceneRoot()->getChildByName("xiangyou_7")->isVisible();
    }

    fs::path dir;
    LogSink old;
    std::vector<std::string> logs;
    // Stays null in tests that do not call startRoom(); giveItems(), attr(), runs() and
    // arrowVisible() need it.
    GameScene* level = nullptr;
    mianSceneui* hud = nullptr;
};

TEST_F(HudTest, CellsWrapTheItemsTheLevelHandsOver) {
    startRoom();
    giveItems();
    auto* list = hud->getInventoryList();
    ASSERT_EQ(list->getItems().size(), 2u);
    EXPECT_EQ(level->getInventory().size(), 2u);
    Widget* cell = list->getItem(0);
    EXPECT_EQ(cell->getName(), "key");
    EXPECT_EQ(cell->getContentSize(), Size(64, 63));
    // Tag 2 marks the item's sprite inside its cell.
    Node* item = cell->getChildByTag(2);
    ASSERT_NE(item, nullptr);
    // Cell and inventory share one sprite object, not two copies, so removing an item has to take
    // it out of both.
    EXPECT_EQ(item, level->getInventory()[0].get());
    EXPECT_EQ(item->getPosition(), Vec2(0, 0));
    auto* button = dynamic_cast<Button*>(cellButton(0));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getName(), "key");
    EXPECT_EQ(button->getNormalImageName(), "kongbai.png");
    // The middle of the 64 by 63 cell: 64 / 2 = 32 and 63 / 2 = 31.5.
    EXPECT_EQ(button->getPosition(), Vec2(32, 31.5f));
    EXPECT_EQ(list->getItem(1)->getName(), "gem");
}

TEST_F(HudTest, FirstSelectionSendsOnlySelectAndReTappingPutsTheItemAway) {
    startRoom();
    giveItems();
    openDrawer();
    // The frame starts parked under "wuping", which is not an item.
    EXPECT_EQ(hud->getSelectionFrame()->getParent(), mainui()->getChildByName("wuping"));

    tapCell(0);
    // In the fixture the items' rules write to "a" of "men": Select puts the item's name there and
    // Deselect puts "0". Together with the run counts this shows which message came last and how
    // many were sent.
    EXPECT_EQ(attr("men", "a"), "key");
    EXPECT_EQ(runs("key"), "1");
    EXPECT_EQ(runs("gem"), "0");
    EXPECT_TRUE(hud->isItemSelected());
    EXPECT_EQ(hud->getLastItemName(), "key");
    EXPECT_EQ(hud->getSelectionFrame()->getParent(), cellButton(0));
    EXPECT_TRUE(logged("butten:key"));
    EXPECT_TRUE(logged("select child start index = 0"));
    EXPECT_TRUE(logged("select child end index = 0"));

    // The script asks for a window while the key is in hand: putting the key away
    // opens it before the Deselect run, which then hides the arrow the window showed.
    hud->settanc("hudgame");
    tapCell(0);
    EXPECT_EQ(attr("men", "a"), "0");
    // One run for Select and one for Deselect.
    EXPECT_EQ(runs("key"), "2");
    EXPECT_TRUE(level->isMiniGameOpen());
    // This is what proves the order: had the window opened after the Deselect run, its arrow would
    // still be showing.
    EXPECT_FALSE(arrowVisible());
    EXPECT_FALSE(hud->hasPendingPopup());
    EXPECT_FALSE(hud->isItemSelected());
    // With nothing in hand the frame has no parent at all; it does not go back under "wuping",
    // where it was at the start.
    EXPECT_EQ(hud->getSelectionFrame()->getParent(), nullptr);

    // Without a pending window nothing opens; selecting again sends one Select.
    tapCell(0);
    EXPECT_EQ(attr("men", "a"), "key");
    // Select, Deselect, Select make three. A needless Deselect before this selection would have
    // made it four.
    EXPECT_EQ(runs("key"), "3");
}

TEST_F(HudTest, SelectingAnotherItemPutsTheFirstAwayFirstAndDropsThePendingWindow) {
    startRoom();
    giveItems();
    openDrawer();
    tapCell(0);
    hud->settanc("hudgame");
    tapCell(1);
    // Deselect(key) restored "0" before Select(gem) wrote "gem".
    EXPECT_EQ(attr("men", "a"), "gem");
    // The key has had its Select and its Deselect, the gem only its Select.
    EXPECT_EQ(runs("key"), "2");
    EXPECT_EQ(runs("gem"), "1");
    // Only putting the item away by tapping it again opens the pending window; moving on to
    // another item forgets it.
    EXPECT_FALSE(level->isMiniGameOpen());
    EXPECT_FALSE(hud->hasPendingPopup());
    EXPECT_TRUE(hud->isItemSelected());
    EXPECT_EQ(hud->getLastItemName(), "gem");
    EXPECT_EQ(hud->getSelectionFrame()->getParent(), cellButton(1));
}

TEST_F(HudTest, RemovingCells) {
    startRoom();
    giveItems();
    giveItems();  // key, gem, key, gem
    openDrawer();
    auto* list = hud->getInventoryList();
    ASSERT_EQ(list->getItems().size(), 4u);

    hud->removelistone("nothing");
    EXPECT_EQ(list->getItems().size(), 4u);
    EXPECT_EQ(level->getInventory().size(), 4u);

    // Duplicates: the first cell of the name goes, with its sprite in the level's list.
    Node* firstKey = list->getItem(0)->getChildByTag(2);
    // Both sprites are noted before the removal because the indices shift afterwards. Once its
    // cell is gone, `firstKey` serves only as an address to compare and must not be dereferenced.
    Node* secondKey = list->getItem(2)->getChildByTag(2);
    tapCell(2);  // the second key in hand
    hud->removelistone("key");
    ASSERT_EQ(list->getItems().size(), 3u);
    // The list is now gem, key, gem, so the second key has moved from index 2 to index 1.
    EXPECT_EQ(list->getItem(1)->getChildByTag(2), secondKey);
    EXPECT_EQ(level->getInventory().size(), 3u);
    for (auto& s : level->getInventory()) EXPECT_NE(s.get(), firstKey);
    // The key in hand is still in hand.
    EXPECT_TRUE(hud->isItemSelected());
    // The frame hangs on the button and not on an index, so it moved along with the held key's
    // cell.
    EXPECT_EQ(hud->getSelectionFrame()->getParent(), cellButton(1));

    // The selected item: the selection goes quietly, with no Deselect run.
    hud->removelistone("key");
    EXPECT_EQ(list->getItems().size(), 2u);
    EXPECT_FALSE(hud->isItemSelected());
    EXPECT_EQ(hud->getSelectionFrame()->getParent(), nullptr);
    // A Deselect run would have left "0" here and raised the key's count to 2.
    EXPECT_EQ(attr("men", "a"), "key");
    EXPECT_EQ(runs("key"), "1");

    // Next selection: nothing left to put away.
    tapCell(0);
    // The gem's Select ran, and the key's count below stays at 1, so the removed key was not sent
    // a late Deselect.
    EXPECT_EQ(attr("men", "a"), "gem");
    EXPECT_EQ(runs("key"), "1");

    hud->diswuplist();
    EXPECT_TRUE(list->getItems().empty());
    EXPECT_FALSE(hud->isItemSelected());
    EXPECT_EQ(hud->getSelectionFrame()->getParent(), nullptr);
}

TEST_F(HudTest, ACancelledTouchOnACellOnlyScalesItBack) {
    startRoom();
    giveItems();
    openDrawer();
    Widget* button = cellButton(0);
    Vec2 p = centre(button);
    dispatcher()->touchBegan(0, p);
    step(0.2f);
    EXPECT_FLOAT_EQ(button->getScale(), 1.2928f);
    // The finger slides away to x = 400 at the same height and lifts there, so the release is not
    // a tap on the cell.
    dispatcher()->touchMoved(0, Vec2(400, p.y));
    dispatcher()->touchEnded(0, Vec2(400, p.y));
    step(0.15f);  // past 0.117 s, well short of the release's 0.217 s
    EXPECT_FLOAT_EQ(button->getScale(), 1.0f);
    EXPECT_FALSE(hud->isItemSelected());
    EXPECT_EQ(attr("men", "a"), "0");
    EXPECT_EQ(runs("key"), "0");
    // The name is set only by a selection, so an empty one shows that none took place, not even
    // for a moment.
    EXPECT_TRUE(hud->getLastItemName().empty());
}

TEST_F(HudTest, MenuBarSlidesOneAtATimeAndTheTapCatcherClosesIt) {
    startRoom();
    auto* menu = dynamic_cast<Sprite*>(menuButton());
    EXPECT_TRUE(hud->isMenuClosedReady());
    EXPECT_FALSE(hud->isMenuOpenReady());
    EXPECT_FALSE(bar()->isVisible());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(listenersPaused(barButton(i)));

    tap(centre(menu));
    // The two flags are not opposites: both are false while the bar slides, and one of them turns
    // true when it comes to rest. Code that asks "is it closed?" must not simply negate the open
    // flag.
    EXPECT_FALSE(hud->isMenuClosedReady());
    EXPECT_FALSE(hud->isMenuOpenReady());
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_EQ(menu->getSpriteFrame()->getName(), "zhucaid2.png");
    EXPECT_TRUE(listenersPaused(menu));
    tap(centre(menu));  // ignored: the button waits for its slide
    step(0.4f);
    EXPECT_TRUE(hud->isMenuOpenReady());
    EXPECT_FALSE(hud->isMenuClosedReady());
    EXPECT_TRUE(bar()->isVisible());
    // Open, the bar rests a little left of its parent's origin, at the menu button's width divided
    // by 3.8; a button 76 wide would put it at -20.
    EXPECT_NEAR(bar()->getPositionX(), -menu->getContentSize().width / 3.8, 1e-3);
    EXPECT_FALSE(listenersPaused(menu));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(listenersPaused(barButton(i)));

    // A tap on a room object closes the bar, sparkles, and still reaches the room.
    Vec2 lamp = centre(level->getSceneRoot()->getChildByName("deng"));
    tap(lamp);
    // The count of 1 shows that the tap which closed the bar was not swallowed: the lamp's rule
    // ran as well.
    EXPECT_EQ(attr("deng", "znumm"), "1");
    EXPECT_EQ(particles(hud).size(), 1u);
    // The open flag drops as soon as closing starts, while the bar stays visible until the slide
    // ends.
    EXPECT_FALSE(hud->isMenuOpenReady());
    EXPECT_EQ(menu->getSpriteFrame()->getName(), "zhucaid.png");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(listenersPaused(barButton(i)));
    EXPECT_TRUE(bar()->isVisible());  // hidden when the slide is over
    step(0.4f);
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_TRUE(hud->isMenuClosedReady());
    // Closed, the bar lies one full width of its own to the left.
    EXPECT_NEAR(bar()->getPositionX(), -bar()->getContentSize().width, 1e-3);

    // Closed: the catcher leaves the flags alone.
    tap(lamp);
    EXPECT_TRUE(hud->isMenuClosedReady());
    EXPECT_FALSE(bar()->isVisible());
}

TEST_F(HudTest, DrawerShowsTheHintButtonAndTakesListTouchesOnlyWhileOpen) {
    // With an empty store the effects start switched off, so they are turned up before the test
    // listens for the drawer's sounds.
    AudioHandler::getInstance()->setEffectsVolume(1.0f);
    startRoom();
    auto* list = hud->getInventoryList();
    auto* tabSprite = dynamic_cast<Sprite*>(tab());
    float w = drawer()->getContentSize().width;
    EXPECT_FLOAT_EQ(mainui()->getChildByName("wuping")->getPositionX(),
                    854 - mainui()->getChildByName("wuping")->getContentSize().width);
    // The drawer's x equals its own width when closed and 0 when open.
    EXPECT_FLOAT_EQ(drawer()->getPositionX(), w);
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(hintButton()->isVisible());

    tap(centre(tab()));
    EXPECT_TRUE(playing("tc_eff.mp3"));
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(hintButton()->isVisible());
    EXPECT_EQ(tabSprite->getSpriteFrame()->getName(), "youtanann1_82.png");
    EXPECT_TRUE(listenersPaused(tab()));
    // Had this tap counted, the drawer would have turned back and would not be at 0 after the
    // wait.
    tap(centre(tab()));  // ignored during the slide
    step(0.4f);
    EXPECT_NEAR(drawer()->getPositionX(), 0, 1e-3);
    EXPECT_TRUE(list->isTouchEnabled());
    EXPECT_FALSE(listenersPaused(tab()));
    EXPECT_TRUE(list->isVisible());

    tap(centre(tab()));
    EXPECT_TRUE(playing("tchuis_eff.mp3"));
    // Closing is not the mirror of opening in its timing: touches on the list stop at once, but
    // the hint button stays visible until the slide is over.
    EXPECT_FALSE(list->isTouchEnabled());
    EXPECT_TRUE(hintButton()->isVisible());
    EXPECT_EQ(tabSprite->getSpriteFrame()->getName(), "youtanann1_8.png");
    step(0.4f);
    EXPECT_FALSE(hintButton()->isVisible());
    EXPECT_FALSE(list->isVisible());
    EXPECT_NEAR(drawer()->getPositionX(), w, 1e-3);
    EXPECT_FALSE(listenersPaused(tab()));
}

TEST_F(HudTest, SoundButtonStartsFromTheStoreAndSwitchesOnExactlyOne) {
    startRoom();
    EXPECT_EQ(barButton(0)->getNormalImageName(), "yinxiao2.png");  // nothing stored
    EXPECT_EQ(barButton(1)->getNormalImageName(), "yinyue2.png");
    // The buttons do not listen while the bar is closed, so it must be open before the taps below.
    openBar();
    struct Case {
        float before;
        const char* image;
        float after;
    };
    // Only a volume of exactly 1 counts as on and is switched off, to 0.000001 and not to 0.
    // Whatever else is found, be it 0.000001, 0.5 or 0, is taken as off and goes to 1.
    for (Case c : {Case{1.0f, "yinxiao2.png", 0.000001f}, Case{0.000001f, "yinxiao.png", 1.0f},
                   Case{0.5f, "yinxiao.png", 1.0f}, Case{0.0f, "yinxiao.png", 1.0f}}) {
        SCOPED_TRACE(c.before);
        AudioHandler::getInstance()->setEffectsVolume(c.before);
        tap(centre(barButton(0)));
        EXPECT_EQ(barButton(0)->getNormalImageName(), c.image);
        EXPECT_EQ(barButton(0)->getPressedImageName(), c.image);
        EXPECT_EQ(AudioHandler::getInstance()->getEffectsVolume(), c.after);
        // The fallback of -1 is none of the expected volumes, so a value that was not stored fails
        // the check.
        EXPECT_EQ(UserDefault::getInstance()->getFloatForKey(gamekeys::EffectsVolume, -1), c.after);
    }
}

TEST_F(HudTest, SoundAndMusicButtonsShowTheStoredSwitches) {
    // Both switches are stored before the room starts, because the buttons take their first images
    // from the store when the HUD is built.
    UserDefault::getInstance()->setFloatForKey(gamekeys::EffectsVolume, 1.0f);
    UserDefault::getInstance()->setBoolForKey(gamekeys::ismicpalying, true);
    startRoom();
    EXPECT_EQ(barButton(0)->getNormalImageName(), "yinxiao.png");
    EXPECT_EQ(barButton(1)->getNormalImageName(), "yinyue.png");
}

TEST_F(HudTest, MusicButtonPausesResumesAndStartsTheTrack) {
    startRoom();
    openBar();
    auto* store = UserDefault::getInstance();
    // No music yet: switching on starts the room's track.
    tap(centre(barButton(1)));
    EXPECT_TRUE(store->getBoolForKey(gamekeys::ismicpalying));
    EXPECT_EQ(barButton(1)->getNormalImageName(), "yinyue.png");
    int id = AudioHandler::getInstance()->getBgmusicId();
    EXPECT_EQ(AudioEngine::getFile(id), "game_scene_bg.mp3");
    EXPECT_TRUE(AudioEngine::isLoop(id));
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PLAYING);

    tap(centre(barButton(1)));
    // The fallback is true, so the check passes only if false was really stored and not merely
    // left unset.
    EXPECT_FALSE(store->getBoolForKey(gamekeys::ismicpalying, true));
    EXPECT_EQ(barButton(1)->getNormalImageName(), "yinyue2.png");
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PAUSED);

    // Paused music goes on: same id, no new track.
    tap(centre(barButton(1)));
    EXPECT_EQ(AudioHandler::getInstance()->getBgmusicId(), id);
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PLAYING);

    // Stopped (not paused) music starts again from the beginning.
    tap(centre(barButton(1)));
    // The button has just paused the track, and the stop ends it behind the HUD's back. The next
    // tap then has nothing to resume and must start a new one, which shows in the new id.
    AudioEngine::stop(id);
    tap(centre(barButton(1)));
    int again = AudioHandler::getInstance()->getBgmusicId();
    EXPECT_NE(again, id);
    EXPECT_EQ(AudioEngine::getFile(again), "game_scene_bg.mp3");
    EXPECT_EQ(AudioEngine::getState(again), AudioState::PLAYING);
}

TEST_F(HudTest, ClickParticleIsWhiteUnlessAnItemIsInHandAndGoesAfter068Seconds) {
    startRoom();
    ParticleDef file;
    // The colour is read from the same particle file, so the test needs no copy of the value and
    // follows a change to the file.
    ASSERT_TRUE(loadParticleDef("momclick.plist", file));
    ASSERT_NE(file.startColor, (Color4F{1, 1, 1, 1}));  // or the test could not tell

    tap(Vec2(500, 300));
    auto ps = particles(hud);
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0]->getStartColor(), (Color4F{1, 1, 1, 1}));
    EXPECT_EQ(ps[0]->getPosition(), Vec2(500, 300));
    // The 36 frames, with the tap's own one or two, make at most 38 frames or about 0.63 s, short
    // of 0.68. The six frames after that bring it to at least 42, or 0.70 s, which is past it.
    step(0.6f);
    EXPECT_EQ(particles(hud).size(), 1u);
    step(0.1f);
    EXPECT_TRUE(particles(hud).empty());

    giveItems();
    openDrawer();
    tapCell(0);
    EXPECT_TRUE(particles(hud).empty());  // the cell took that tap
    tap(Vec2(500, 300));
    ps = particles(hud);
    ASSERT_EQ(ps.size(), 1u);
    // With the key in hand the particle keeps the colour its file gives it instead of being turned
    // white.
    EXPECT_EQ(ps[0]->getStartColor(), file.startColor);
}

TEST_F(HudTest, HintAllowedFlagComesBackTwoSecondsAfterTheLastRefusal) {
    startRoom();
    EXPECT_TRUE(hud->getkeydakaitis());
    hud->setkeydakaitis(false);
    // 1.9 s is 114 frames, short of the 120 that make two seconds; the next 0.2 s adds 12 and
    // passes them.
    step(1.9f);
    EXPECT_FALSE(hud->getkeydakaitis());
    step(0.2f);
    EXPECT_TRUE(hud->getkeydakaitis());
    EXPECT_TRUE(logged("=true"));

    hud->setkeydakaitis(false);
    step(1.5f);
    hud->setkeydakaitis(false);  // restarts the wait
    // By now 2.5 s have passed since the first refusal but only 1.0 s since the second. Without
    // the restart the flag would already be true; the next 1.1 s completes the new wait.
    step(1.0f);
    EXPECT_FALSE(hud->getkeydakaitis());
    step(1.1f);
    EXPECT_TRUE(hud->getkeydakaitis());

    // Allowing at once; the running timer still fires and leaves it true.
    hud->setkeydakaitis(false);
    hud->setkeydakaitis(true);
    EXPECT_TRUE(hud->getkeydakaitis());
    step(2.1f);
    EXPECT_TRUE(hud->getkeydakaitis());
    // The timer runs once and is gone after it fires, even when the flag was set back by hand in
    // the meantime.
    EXPECT_FALSE(hud->isScheduled("untis"));
}

TEST_F(HudTest, MenuAndHintButtonsOpenTheirPopUps) {
    startRoom();
    auto popups = [&] {
        std::vector<Node*> found;
        for (auto& c : hud->getChildren())
            if (dynamic_cast<Popinterface*>(c.get())) found.push_back(c.get());
        return found;
    };
    openBar();
    tap(centre(barButton(2)));
    ASSERT_EQ(popups().size(), 1u);
    // The first pop-up is removed so that the count of 1 at the end can only be the one the hint
    // button opened.
    popups()[0]->removeFromParentAndCleanup(true);
    openDrawer();
    tap(centre(hintButton()));
    EXPECT_EQ(popups().size(), 1u);
}

// The HUD alone in a scene, over a scene file without the drawer, or none at all.
TEST_F(HudTest, MissingNodesAreLoggedAndTheRestOfTheHudWorks) {
    // The partial folder comes before the game's res/, so its scene file is the one found, while
    // the atlas and the rest still come from res/.
    useRoots({(kFixture / "partial").string(), TENROOMS_RES_DIR});
    Ref<Scene> scene = Scene::create();
    Ref<mianSceneui> made = mianSceneui::create();
    ASSERT_TRUE(made);
    // Set by hand, since startRoom() is not used here; openBar() and the accessors need it.
    // `level` stays null, so the helpers that read the level are off limits.
    hud = made.get();
    scene->addChild(made);
    Director::getInstance()->runWithScene(scene);
    EXPECT_TRUE(logged("csb/MainSui.csb: node 'mainui/wuping' is missing"));
    EXPECT_EQ(hud->getInventoryList(), nullptr);

    Ref<Sprite> item = Sprite::create();
    item->setName("key");
    hud->setyouwup(item);
    EXPECT_TRUE(logged("item 'key' gets no cell"));
    // Nothing is expected of these three calls except that they return although there is no list.
    hud->removelistone("key");
    hud->diswuplist();
    hud->tewupList(nullptr);

    openBar();  // no level scene: the bar still works
    EXPECT_TRUE(hud->isMenuOpenReady());
    // This tap does two jobs: it makes the particle and, with no level to pass it on to, still
    // closes the bar.
    tap(Vec2(500, 200));
    EXPECT_EQ(particles(hud).size(), 1u);
    step(0.4f);
    EXPECT_TRUE(hud->isMenuClosedReady());
}

TEST_F(HudTest, AMissingSceneFileLeavesAnEmptyHud) {
    useRoots({TENROOMS_RES_DIR "/no-such-folder"});
    Ref<mianSceneui> made = mianSceneui::create();
    // A missing scene file is logged but does not make create() fail: the caller still gets a HUD
    // object, with a null root node.
    ASSERT_TRUE(made);
    EXPECT_TRUE(logged("csb/MainSui.csb could not be loaded"));
    EXPECT_EQ(made->getRootNode(), nullptr);
    Ref<Sprite> item = Sprite::create();
    made->setyouwup(item);
    // The item above was given no name, so this asks for the empty name; like its neighbours, the
    // call only has to return with no nodes to work on.
    made->removelistone("");
    made->removexuanzhong();
    made->teshuList(nullptr);
    made->setkeydakaitis(false);
    // The flag belongs to the HUD object and not to a node, so it can be set even on an empty HUD.
    EXPECT_FALSE(made->getkeydakaitis());
}

}  // namespace
