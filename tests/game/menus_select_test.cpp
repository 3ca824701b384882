// The level select: paging, the locks, starting a level, closing, and the
// overlay keeping taps from the start screen under it.
#include "level/GameScene.h"
#include "menus_fixture.h"

using namespace engine;
using menutest::MenuTest;

namespace {

class LevelSelect : public MenuTest {
protected:
    // The start screen with the level select opened from its start button.
    xuanG* open() {
        StartLayer* s = launch();
        if (!s) return nullptr;
        tap(s->getRootNode()->getChildByName("startui")->getChildByName("kaishiyouxi_3"));
        return levelSelect();
    }
    static Node* part(xuanG* g, const char* name) {
        return g->getRootNode()->getChildByName("xuangui")->getChildByName(name);
    }
};

TEST_F(LevelSelect, PagingOneToTenAndBackShowsEachLevelAndItsLock) {
    writeFirstRunDefaults();
    for (int unlocked : {3, 7, 10})
        store()->setBoolForKey(gamekeys::levelKey(unlocked).c_str(), true);
    store()->deleteValueForKey(gamekeys::levelKey(5).c_str());  // absent counts as locked
    xuanG* g = open();
    ASSERT_NE(g, nullptr);
    Node* picture = part(g, "guanka1_9");
    Node* next = part(g, "xiangzuo");
    Node* back = part(g, "xiangyou");
    LabelAtlas* label = g->getPageLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getParent()->getName(), "szwenzi");

    // Page 1 as the scene file has it: unlocked, no way back.
    EXPECT_EQ(g->getPage(), 1);
    EXPECT_EQ(frameOf(picture), "guanka1.png");
    EXPECT_EQ(label->getString(), "1");
    EXPECT_FALSE(g->getLockCover()->isVisible());
    EXPECT_FALSE(back->isVisible());
    float pageOneX = label->getPositionX();
    EXPECT_FLOAT_EQ(pageOneX, -label->getContentSize().width / 2);

    auto expectPage = [&](int n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(g->getPage(), n);
        EXPECT_EQ(frameOf(picture), "guanka" + std::to_string(n) + ".png");
        EXPECT_EQ(label->getString(), std::to_string(n));
        bool open = n == 1 || n == 3 || n == 7 || n == 10;
        EXPECT_EQ(g->getLockCover()->isVisible(), !open);
        EXPECT_EQ(next->isVisible(), n < 10);
        EXPECT_EQ(back->isVisible(), n > 1);
    };
    for (int n = 2; n <= 10; ++n) {
        tap(next);
        stepSeconds(0.25f);
        expectPage(n);
    }
    EXPECT_FLOAT_EQ(label->getPositionX(), pageOneX - label->getContentSize().width / 3);

    // A hidden arrow at the end of the range does nothing at all.
    int before = clicks();
    tap(next);
    EXPECT_EQ(g->getPage(), 10);
    EXPECT_EQ(clicks(), before);

    for (int n = 9; n >= 1; --n) {
        tap(back);
        stepSeconds(0.25f);
        expectPage(n);
    }
    EXPECT_FLOAT_EQ(label->getPositionX(), pageOneX);
    before = clicks();
    tap(back);
    EXPECT_EQ(g->getPage(), 1);
    EXPECT_EQ(clicks(), before);
    // Nothing was written.
    EXPECT_FALSE(store()->hasKey(gamekeys::levelKey(5).c_str()));
}

TEST_F(LevelSelect, ALockedPictureDoesNothingAnUnlockedOneStartsItsLevel) {
    writeFirstRunDefaults();
    store()->setBoolForKey(gamekeys::levelKey(3).c_str(), true);
    xuanG* g = open();
    ASSERT_NE(g, nullptr);
    Scene* start = Director::getInstance()->getRunningScene();

    tap(part(g, "xiangzuo"));  // level 2: locked
    int before = clicks();
    tap(part(g, "guanka1_9"));
    step(2);
    EXPECT_EQ(Director::getInstance()->getRunningScene(), start);
    EXPECT_EQ(clicks(), before);

    tap(part(g, "xiangzuo"));  // level 3: open
    tap(part(g, "guanka1_9"));
    step(2);
    EXPECT_NE(Director::getInstance()->getRunningScene(), start);
    GameScene* level = GameScene::running();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getLevel(), 3);
    EXPECT_EQ(startLayer(), nullptr);  // start screen and level select went together
}

TEST_F(LevelSelect, APressReleasedOutsideOnlyScalesTheButton) {
    xuanG* g = open();
    ASSERT_NE(g, nullptr);
    const std::pair<const char*, float> pressed[] = {
        {"xiangzuo", 1.2928f}, {"x", 1.2928f}, {"guanka1_9", 1.0f}};
    for (const auto& [name, scale] : pressed) {
        SCOPED_TRACE(name);
        Node* button = part(g, name);
        touches()->touchBegan(0, centreOf(button));
        stepSeconds(0.2f);
        EXPECT_NEAR(button->getScale(), scale, 1e-4);
        touches()->touchEnded(0, Vec2(5, 5));
        stepSeconds(0.3f);
        EXPECT_NEAR(button->getScale(), 1.0f, 1e-4);
    }
    EXPECT_EQ(g->getPage(), 1);
    EXPECT_EQ(levelSelect(), g);
    EXPECT_NE(startLayer(), nullptr);
    EXPECT_EQ(clicks(), 1);  // the start button's
}

TEST_F(LevelSelect, CloseUncoversTheStartScreen) {
    xuanG* g = open();
    ASSERT_NE(g, nullptr);
    tap(part(g, "x"));
    EXPECT_EQ(levelSelect(), nullptr);
    EXPECT_EQ(clicks(), 2);
    // The start screen works again, and a new select starts on page 1.
    StartLayer* s = startLayer();
    ASSERT_NE(s, nullptr);
    tap(s->getRootNode()->getChildByName("startui")->getChildByName("kaishiyouxi_3"));
    ASSERT_NE(levelSelect(), nullptr);
    EXPECT_EQ(levelSelect()->getPage(), 1);
}

// The overlay covers the start screen: its buttons under the card and the dim
// backdrop take no taps while the level select is open.
TEST_F(LevelSelect, TapsOnTheOverlayNeverReachTheStartScreen) {
    xuanG* g = open();
    ASSERT_NE(g, nullptr);
    StartLayer* s = startLayer();
    Node* startui = s->getRootNode()->getChildByName("startui");
    for (const char* name : {"kaishiyouxi_3", "yuyan_4", "zhan_5"})
        tap(startui->getChildByName(name));
    stepSeconds(0.5f);
    int selects = 0;
    for (const auto& c : s->getChildren()) selects += dynamic_cast<xuanG*>(c.get()) != nullptr;
    EXPECT_EQ(selects, 1);
    EXPECT_FALSE(s->getLanguageList()->isVisible());
    EXPECT_TRUE(host.opened.empty());
    EXPECT_EQ(clicks(), 1);
}

TEST_F(LevelSelect, MissingSceneFileOpensNothing) {
    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);
    // The title screen is up; now the level select's file goes missing.
    FileUtils::getInstance()->setDefaultRoot(dir.string());
    FileUtils::getInstance()->addSearchPath((dir / "sounds").string());
    EXPECT_EQ(xuanG::create(), nullptr);
    tap(s->getRootNode()->getChildByName("startui")->getChildByName("kaishiyouxi_3"));
    EXPECT_EQ(levelSelect(), nullptr);
    EXPECT_TRUE(logged("csb/xuanGScene.csb"));
}

}  // namespace
