// The start screen: what it sets up, its three buttons and the press feedback.
#include <cmath>

#include "core/LinkSettings.h"
#include "engine/platform/HostCall.h"
#include "menus_fixture.h"

using namespace engine;
using menutest::MenuTest;

namespace {

Node* startui(StartLayer* s) { return s->getRootNode()->getChildByName("startui"); }

class StartScreen : public MenuTest {};

TEST_F(StartScreen, FirstLaunchWritesDefaultsPlaysMusicAndShowsTheTitle) {
    host.deviceLanguage = "en-US";
    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);

    EXPECT_TRUE(store()->getBoolForKey(gamekeys::isExisted));
    EXPECT_TRUE(store()->getBoolForKey(gamekeys::levelKey(1).c_str()));
    EXPECT_FALSE(store()->getBoolForKey(gamekeys::levelKey(2).c_str(), true));
    EXPECT_TRUE(store()->getBoolForKey(gamekeys::islongload));

    int music = AudioHandler::getInstance()->getBgmusicId();
    EXPECT_EQ(AudioEngine::getState(music), AudioState::PLAYING);
    EXPECT_EQ(AudioEngine::getFile(music), "main_music.mp3");
    EXPECT_TRUE(AudioEngine::isLoop(music));
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(music), 1.0f);
    EXPECT_FLOAT_EQ(AudioHandler::getInstance()->getEffectsVolume(), 1.0f);

    // startui sits at half the visible width; the panel waits hidden.
    EXPECT_FLOAT_EQ(startui(s)->getPositionX(), 427.0f);
    ASSERT_NE(s->getLanguageList(), nullptr);
    EXPECT_FALSE(s->getLanguageList()->isVisible());
    EXPECT_FALSE(s->getLanguageList()->isScrollBarEnabled());
    EXPECT_TRUE(s->isPanelReady());

    // The title animation: mirrored, placed for the design size, playing "kaishin".
    ArmatureDisplay* title = s->getTitleAnimation();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getParent()->getName(), "Image_2");
    EXPECT_FLOAT_EQ(title->getScaleX(), -1.0f);
    EXPECT_FLOAT_EQ(title->getScaleY(), 1.0f);
    EXPECT_FLOAT_EQ(title->getPositionX(), float(854 / 1.68));
    EXPECT_FLOAT_EQ(title->getPositionY(), float(480 / 2.8));
    EXPECT_EQ(title->getAnimation()->getLastAnimationName(), "kaishin");
    EXPECT_TRUE(title->getAnimation()->isPlaying());
}

TEST_F(StartScreen, WithoutMusicButtonsStillClickAtTheStoredVolume) {
    writeFirstRunDefaults();
    store()->setBoolForKey(gamekeys::ismicpalying, false);
    store()->setFloatForKey(gamekeys::EffectsVolume, 0.5f);
    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(played.empty());  // no music

    tap(startui(s)->getChildByName("zhan_5"));
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].name, "button_click.mp3");
    EXPECT_FLOAT_EQ(played[0].volume, 0.5f);
    EXPECT_FALSE(played[0].loop);
}

TEST_F(StartScreen, SkeletonDataIsLoadedOncePerProcess) {
    ASSERT_NE(launch(), nullptr);
    ASSERT_TRUE(SkeletonFactory::getInstance()->hasArmature("Armature"));
    ASSERT_TRUE(SkeletonFactory::getInstance()->hasArmature("armatureName"));

    // Back from a pop-up: the data is still there and the title still plays.
    StartLayer* again = launch();
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->getTitleAnimation(), nullptr);
    EXPECT_TRUE(again->getTitleAnimation()->getAnimation()->isPlaying());

    // A start screen later in the same process does not load it again.
    SkeletonFactory::getInstance()->clear();
    StartLayer* third = launch();
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(SkeletonFactory::getInstance()->hasArmature("Armature"));
    EXPECT_EQ(third->getTitleAnimation(), nullptr);
}

TEST_F(StartScreen, StartButtonOpensTheLevelSelectOnTop) {
    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);
    tap(startui(s)->getChildByName("kaishiyouxi_3"));
    xuanG* select = levelSelect();
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->getPosition(), Vec2(0, 0));
    EXPECT_EQ(select->getAnchorPoint(), Vec2(0, 0));
    EXPECT_EQ(s->getChildren().back().get(), select);  // over everything else
    EXPECT_EQ(clicks(), 1);
}

TEST_F(StartScreen, RateButtonOpensTheReviewLink) {
    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);
    Node* rate = startui(s)->getChildByName("zhan_5");

    // A bare host: the built-in review link.
    tap(rate);
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.opened[0], LinkSettings::get().reviewUrl);

    // A host that knows the link: its answer, asked for the kind "gamereview".
    host.reviewLink = "https://example.org/review/tenrooms";
    stepSeconds(0.3f);
    tap(rate);
    ASSERT_EQ(host.opened.size(), 2u);
    EXPECT_EQ(host.opened[1], "https://example.org/review/tenrooms");
    EXPECT_EQ(host.linkKinds, std::vector<std::string>{"gamereview"});
}

// For each button: press scales it up, a release outside scales it back and
// does nothing else; the same button tapped properly acts.
TEST_F(StartScreen, APressReleasedOutsideOnlyScalesTheButton) {
    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);
    for (const char* name : {"kaishiyouxi_3", "zhan_5", "yuyan_4"}) {
        SCOPED_TRACE(name);
        Node* button = startui(s)->getChildByName(name);
        ASSERT_NE(button, nullptr);
        touches()->touchBegan(0, centreOf(button));
        stepSeconds(0.2f);
        EXPECT_NEAR(button->getScale(), 1.2928f, 1e-4);
        touches()->touchMoved(0, Vec2(840, 470));
        touches()->touchEnded(0, Vec2(840, 470));
        stepSeconds(0.3f);
        EXPECT_NEAR(button->getScale(), 1.0f, 1e-4);
    }
    EXPECT_EQ(clicks(), 0);
    EXPECT_EQ(levelSelect(), nullptr);
    EXPECT_TRUE(host.opened.empty());
    EXPECT_FALSE(s->getLanguageList()->isVisible());
    EXPECT_TRUE(s->isPanelReady());

    // A release before the scale-up finished stops it where it was.
    Node* start = startui(s)->getChildByName("kaishiyouxi_3");
    touches()->touchBegan(0, centreOf(start));
    step(2);
    touches()->touchEnded(0, Vec2(840, 470));
    stepSeconds(0.3f);
    EXPECT_NEAR(start->getScale(), 1.0f, 1e-4);
}

TEST_F(StartScreen, ATouchOutsideEveryButtonIsNotClaimed) {
    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);
    tapAt(Vec2(840, 20));
    EXPECT_EQ(clicks(), 0);
    EXPECT_FALSE(
        s->getLanguageList()->isVisible());  // the backdrop is paused until the panel opens
}

TEST_F(StartScreen, MissingSceneFileGivesAnEmptySceneAndALogLine) {
    FileUtils::getInstance()->setDefaultRoot(dir.string());  // no csb/ here
    FileUtils::getInstance()->addSearchPath((dir / "sounds").string());
    Ref<Scene> scene = StartLayer::scene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    EXPECT_EQ(StartLayer::create(), nullptr);
    EXPECT_TRUE(logged("csb/startScene.csb"));
    // The first-run defaults were still written by the constructor.
    EXPECT_TRUE(store()->getBoolForKey(gamekeys::isExisted));
}

}  // namespace
