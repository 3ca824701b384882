// The language: start-up detection against the device, the artwork it
// selects, the slide-in panel and the list of languages.
#include <cstdlib>

#include "engine/platform/HostCall.h"
#include "engine/ui/Button.h"
#include "menus_fixture.h"

using namespace engine;
using menutest::MenuTest;

namespace {

Node* startui(StartLayer* s) { return s->getRootNode()->getChildByName("startui"); }

class Language : public MenuTest {
protected:
    // The three pictures the language decides: title, start, language button.
    std::vector<std::string> artwork(StartLayer* s) {
        return {frameOf(s->getRootNode()->getChildByName("mistvaleboard")),
                frameOf(startui(s)->getChildByName("kaishiyouxi_3")),
                frameOf(startui(s)->getChildByName("yuyan_4"))};
    }
    static std::vector<std::string> artworkFor(const std::string& code) {
        return {"mistvaleboard" + code + ".png", "kaishiyouxi" + code + ".png",
                "yuyan" + code + ".png"};
    }
    Node* listButton(StartLayer* s, const std::string& name) {
        return s->getLanguageList()->getChildByName(name);
    }
    void openPanel(StartLayer* s) {
        tap(startui(s)->getChildByName("yuyan_4"));
        stepSeconds(0.5f);
        ASSERT_TRUE(s->getLanguageList()->isVisible());
        ASSERT_TRUE(s->isPanelReady());
    }
};

TEST_F(Language, FirstLaunchFollowsTheDeviceLanguage) {
    struct Case {
        const char* device;
        bool traditional;
        const char* code;
        const char* seen;  // "beijiyuyan" afterwards
    };
    const Case cases[] = {
        {"zh-CN", false, "CN", "zh-CN"}, {"zh", true, "TW", "TW"},
        {"en-US", false, "EN", "en-US"}, {"ja", false, "JP", "ja"},
        {"fr", false, "moren", "fr"},    {"", false, "moren", ""},
        {"TW", false, "TW", "TW"},       {"z", false, "moren", "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        freshStore();
        host.deviceLanguage = c.device;
        host.traditional = c.traditional;
        StartLayer* s = launch();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), c.code);
        EXPECT_EQ(store()->getStringForKey(gamekeys::beijiyuyan), c.seen);
        // "moren" keeps the scene file's own (Chinese) artwork.
        std::string shown = std::string(c.code) == "moren" ? "CN" : c.code;
        EXPECT_EQ(artwork(s), artworkFor(shown));
        // An applied language atlas is gone again: the next screen loads its own.
        if (shown == c.code) {
            EXPECT_FALSE(
                SpriteFrameCache::getInstance()->hasSpriteFrame("kaishiyouxi" + shown + ".png"));
        }
        EXPECT_TRUE(host.languagesSet.empty());  // detection does not tell the host
    }
}

TEST_F(Language, APlayerChoiceStaysUntilTheDeviceLanguageChanges) {
    host.deviceLanguage = "en-US";
    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);
    openPanel(s);
    tap(listButton(s, "tes2"));
    EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), "JP");

    // Next launch, same device language: the choice stands.
    s = launch();
    EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), "JP");
    EXPECT_EQ(artwork(s), artworkFor("JP"));

    // The device switched to Chinese: derived again.
    host.deviceLanguage = "zh-CN";
    s = launch();
    EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), "CN");
    EXPECT_EQ(store()->getStringForKey(gamekeys::beijiyuyan), "zh-CN");
    EXPECT_EQ(artwork(s), artworkFor("CN"));
}

TEST_F(Language, TheListPicksALanguageAndTellsTheHost) {
    host.deviceLanguage = "en-US";
    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);

    // The fourth button, "fant.png", sits third.
    std::vector<std::string> order;
    for (const auto& item : s->getLanguageList()->getItems()) order.push_back(item->getName());
    EXPECT_EQ(order, (std::vector<std::string>{"tes0", "tes1", "tes3", "tes2"}));
    auto* fant = dynamic_cast<ui::Button*>(listButton(s, "tes3"));
    ASSERT_NE(fant, nullptr);
    EXPECT_EQ(fant->getNormalImageName(), "fant.png");
    EXPECT_EQ(fant->getPressedImageName(), "fant.png");

    // Until the panel has slid in, the list reports no selections, so a tap
    // on a button then picks nothing.
    tap(startui(s)->getChildByName("yuyan_4"));
    step(8);
    tap(listButton(s, "tes0"));
    EXPECT_FALSE(s->isSelectionDone());
    EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), "EN");
    stepSeconds(0.5f);
    ASSERT_TRUE(s->isPanelReady());

    const std::pair<const char*, const char*> picks[] = {
        {"tes3", "TW"}, {"tes0", "CN"}, {"tes2", "JP"}, {"tes1", "EN"}};
    for (const auto& [button, code] : picks) {
        SCOPED_TRACE(button);
        int before = clicks();
        tap(listButton(s, button));
        EXPECT_TRUE(s->isSelectionDone());
        EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), code);
        EXPECT_EQ(host.languagesSet.back(), code);
        EXPECT_EQ(artwork(s), artworkFor(code));
        EXPECT_EQ(clicks(), before + 1);
        stepSeconds(0.2f);
        EXPECT_NEAR(listButton(s, button)->getScale(), 1.0f, 1e-4);
    }
    // The panel stays open after a choice.
    EXPECT_TRUE(s->getLanguageList()->isVisible());

    // The start plate keeps its margin around the new text and stays centred on it.
    auto* start = startui(s)->getChildByName("kaishiyouxi_3");
    Node* plate = start->getChildByName("anniuban");
    ASSERT_NE(plate, nullptr);
    EXPECT_FLOAT_EQ(plate->getPositionX(), start->getContentSize().width / 2);
    EXPECT_FLOAT_EQ(plate->getContentSize().width - start->getContentSize().width, 220.0f - 164.0f);
}

TEST_F(Language, TheListStartsThirtyPercentDownItsScrollRange) {
    // The shipped list fits its four buttons; a shorter one has a range to scroll.
    std::string scene =
        testsupport::slurp(std::filesystem::path(TENROOMS_RES_DIR) / "csb" / "startScene.csb");
    const std::string shu = R"(name="shu" width="170" height="160")";
    ASSERT_NE(scene.find(shu), std::string::npos);
    scene.replace(scene.find(shu), shu.size(), R"(name="shu" width="170" height="100")");
    testsupport::put(dir / "override" / "csb" / "startScene.csb", scene);
    auto* files = FileUtils::getInstance();
    const std::string writable = files->getWritablePath();
    files->resetForTesting();
    files->setDefaultRoot((dir / "override").string());
    files->addSearchPath(TENROOMS_RES_DIR);
    files->addSearchPath((dir / "sounds").string());
    files->setWritablePath(writable);

    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);
    ui::ListView* list = s->getLanguageList();
    float range = list->getInnerContainerSize().height - list->getContentSize().height;
    ASSERT_GT(range, 30);
    EXPECT_NEAR(list->getScrolledPercentVertical(), 30, 0.01);
    EXPECT_NEAR(list->getInnerContainerPosition().y, -0.7f * range, 0.01);
}

TEST_F(Language, PanelSlidesInAndOutAndIgnoresTapsWhileSliding) {
    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);
    ui::ListView* list = s->getLanguageList();
    Node* button = startui(s)->getChildByName("yuyan_4");
    Node* backdrop = startui(s)->getChildByName("notouch");
    float h = list->getContentSize().height;

    tap(button);
    EXPECT_FALSE(s->isPanelReady());
    EXPECT_TRUE(list->isVisible());
    EXPECT_LT(list->getPositionY(), 0.0f);
    // A second tap while it slides is ignored: the panel ends up open.
    tap(button);
    stepSeconds(0.5f);
    EXPECT_TRUE(s->isPanelReady());
    EXPECT_TRUE(list->isVisible());
    EXPECT_FLOAT_EQ(list->getPositionY(), 0.0f);
    EXPECT_TRUE(list->isTouchEnabled());

    // The backdrop now takes taps and closes the panel.
    tapAt(Vec2(820, 30));
    EXPECT_FALSE(s->isPanelReady());
    EXPECT_FALSE(list->isTouchEnabled());  // the list takes no touches while it leaves
    stepSeconds(0.5f);
    EXPECT_FALSE(list->isVisible());
    EXPECT_FLOAT_EQ(list->getPositionY(), -h);
    EXPECT_TRUE(s->isPanelReady());
    ASSERT_FALSE(touches()->getListenersForTarget(backdrop).empty());
    EXPECT_TRUE(touches()->getListenersForTarget(backdrop)[0]->isPaused());

    // With the panel hidden the backdrop is paused again.
    tapAt(Vec2(820, 30));
    stepSeconds(0.5f);
    EXPECT_FALSE(list->isVisible());

    // The language button brings it back, list listeners and all.
    tap(button);
    stepSeconds(0.5f);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->isTouchEnabled());
}

TEST_F(Language, AReleaseWhileTheListScrollsPicksNothing) {
    host.deviceLanguage = "ja";
    StartLayer* s = launch();
    ASSERT_NE(s, nullptr);
    ui::ListView* list = s->getLanguageList();
    openPanel(s);
    // A shorter list than its items, so that it scrolls (the shipped one shows all four).
    list->setContentSize(Size(list->getContentSize().width, 90));
    list->jumpToTop();
    step(1);

    Node* english = listButton(s, "tes1");
    Vec2 p = centreOf(english);
    touches()->touchBegan(0, p);
    step(1);
    EXPECT_FALSE(s->isSelectionDone());
    for (int i = 1; i <= 6; ++i) {
        touches()->touchMoved(0, p + Vec2(0, 6.0f * i));
        step(1);
    }
    touches()->touchEnded(0, p + Vec2(0, 36));
    stepSeconds(0.3f);
    EXPECT_GT(list->getScrolledPercentVertical(), 0.0f);  // it did scroll
    EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), "JP");
    EXPECT_TRUE(host.languagesSet.empty());
    EXPECT_EQ(clicks(), 1);  // only the language button's
    EXPECT_NEAR(english->getScale(), 1.0f, 1e-4);

    // A plain tap still works afterwards.
    list->jumpToTop();
    step(1);
    tap(listButton(s, "tes0"));
    EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), "CN");
}

// A "yuyan" that is not a known code (a damaged or edited store) never becomes
// part of a path: the start screen keeps its own artwork and says why.
TEST_F(Language, ADamagedStoredLanguageIsTreatedAsMoren) {
    for (const char* damaged : {"../EN", "EN/../../x", "cn", "XX", ""}) {
        SCOPED_TRACE(damaged);
        freshStore();
        logs.clear();
        writeFirstRunDefaults();
        host.deviceLanguage = "en-US";
        store()->setStringForKey(gamekeys::beijiyuyan, "en-US");  // no detection this time
        store()->setStringForKey(gamekeys::yuyan, damaged);
        StartLayer* s = launch();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(artwork(s), artworkFor("CN"));
        EXPECT_TRUE(logged("treated as moren"));
        EXPECT_FALSE(logged("yuyan.plist"));  // no folder was even tried
        EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan),
                  damaged);  // left for the player to fix
    }
}

// The desktop host answers from the locale: LANG=ja_JP.UTF-8 comes up in Japanese.
TEST_F(Language, TheDesktopLocaleDrivesTheDetection) {
    HostCall::setBackend(nullptr);
    std::string saved[3];
    const char* vars[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 3; ++i)
        if (const char* v = std::getenv(vars[i])) saved[i] = v;
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "ja_JP.UTF-8", 1);
    StartLayer* s = launch();
    std::string first = store()->getStringForKey(gamekeys::yuyan);
    std::vector<std::string> firstArtwork = s ? artwork(s) : std::vector<std::string>{};
    setenv("LANG", "zh_TW.UTF-8", 1);
    StartLayer* later = launch();
    for (int i = 0; i < 3; ++i) {
        if (saved[i].empty())
            unsetenv(vars[i]);
        else
            setenv(vars[i], saved[i].c_str(), 1);
    }
    EXPECT_EQ(first, "JP");
    EXPECT_EQ(firstArtwork, artworkFor("JP"));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(store()->getStringForKey(gamekeys::beijiyuyan), "TW");
    EXPECT_EQ(store()->getStringForKey(gamekeys::yuyan), "TW");
    EXPECT_EQ(artwork(later), artworkFor("TW"));
}

TEST(LanguageCode, FirstTwoCharactersDecide) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh", "CN"},    {"zh_Hans_CN", "CN"}, {"TW", "TW"},       {"TWx", "TW"}, {"en", "EN"},
        {"en_GB", "EN"}, {"ja_JP", "JP"},      {"fr_FR", "moren"}, {"", "moren"}, {"e", "moren"},
        {"EN", "moren"}, {"ZH", "moren"},      {"tw", "moren"},
    };
    for (const auto& [device, code] : cases)
        EXPECT_EQ(StartLayer::codeForDeviceLanguage(device), code) << device;
}

}  // namespace
