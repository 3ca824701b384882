// The in-level pop-up over a fixture room with the real HUD: kind 0's way
// back to the main menu, the backdrop keeping taps from the level, the banner
// calls, the hint chain through review, video and hint page, the video
// receiver forgotten on close, the strip's links, the language artwork and a
// scene file that cannot be used.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/ControllerBridage.h"
#include "core/LocalUtil.h"
#include "core/TitleScreen.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrameCache.h"
#include "gamescene_fixture.h"
#include "menus/StartLayer.h"
#include "popups/Popinterface.h"

using namespace engine;
using roomtest::RoomTest;
using testsupport::put;

namespace {

// A host with the ad, video, share and link methods; counts every call.
class PopHost : public HostBackend {
public:
    const char* name() const override { return "pophost"; }
    // Answers by name alone, ignoring the signature, and leaves the counts as they are: only
    // callStatic adds to them, so asking whether a method exists never looks like a call of it.
    bool hasStaticMethod(std::string_view name, std::string_view) override {
        static const char* known[] = {"bannerShow",   "bannerHide",   "loadRewardedVideoAd",
                                      "isVideoReady", "showVideo",    "fengxiang",
                                      "mygameurl",    "showIntstart", "hasStore"};
        for (const char* k : known)
            if (name == k) return true;
        return false;
    }
    // Counts the call first, then picks an answer. A name without a scripted answer, such as
    // bannerShow or showVideo, gets a default HostValue, so these are only recorded: a "shown"
    // video has no result until the test itself calls ControllerBridage::videoFinished.
    std::optional<HostValue> callStatic(std::string_view name, std::string_view,
                                        const HostSignature&,
                                        std::span<const HostArg> args) override {
        ++calls[std::string(name)];
        if (name == "isVideoReady") return HostValue{HostType::Bool, videoReady, 0, ""};
        if (name == "hasStore") return HostValue{HostType::Bool, store, 0, ""};
        if (name == "mygameurl") {
            // A call without arguments asks for the empty kind. A kind missing from links is
            // answered with an empty text, because operator[] adds the key with an empty string.
            std::string kind(args.empty() ? "" : args[0].text);
            return HostValue{HostType::Text, false, 0, links[kind]};
        }
        return HostValue{};
    }
    // The link is recorded before the answer is given, so opened lists every link that reached the
    // host, including those it fails to open while urlOpens is false.
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return urlOpens;
    }
    // A name never called counts 0; operator[] adds it to the map, which changes no other count.
    int count(const std::string& n) { return calls[n]; }

    std::map<std::string, int> calls;
    // Keyed by the first argument of mygameurl. Tests overwrite single entries to try other links;
    // each test has its own PopHost, so these values are back for the next one.
    std::map<std::string, std::string> links{{"gamereview", "https://store.example/review"},
                                             {"moreurl", "https://store.example/maker"}};
    std::vector<std::string> opened;
    bool videoReady = false;
    bool urlOpens = true;
    bool store = true;  // the phone's store, to rate the game in
};

// Puts PopHost behind HostCall and starts each test with ads on, the game not yet reviewed, no
// video ready and a title screen installed. Tests change these settings before the tap that
// depends on them.
class PopupTest : public RoomTest {
protected:
    void SetUp() override {
        RoomTest::SetUp();
        put(dir / "sounds" / "button_click.mp3", "x");
        HostCall::setBackend(&popHost);
        setAds(true);
        store()->setBoolForKey(gamekeys::oepnzhuy, false);
        store()->setBoolForKey(gamekeys::ismicpalying, true);
        titlescreen::install(&StartLayer::scene);  // as the application does at launch
    }
    // A pop-up still waiting for its video gets its result here, before the base tear-down, so the
    // next test does not start with a receiver left over from this one.
    void TearDown() override {
        ControllerBridage::videoFinished(false);  // nothing may be left waiting
        RoomTest::TearDown();
    }

    void setAds(bool on) { store()->setBoolForKey(gamekeys::isguanggao, on); }

    // A fresh room each call (a second call replaces the scene at the next frame).
    void openRoom() {
        ASSERT_NE(open("gates", 1), nullptr);
        // Until this frame has run, GameScene::running() may still be the room of an earlier call,
        // and game would then point at a scene about to be replaced.
        step(1.0f / 60);
        game = GameScene::running();
        ASSERT_NE(game, nullptr);
        settle();
    }
    // Reads through game, so it needs openRoom() or openWith() first, and from then on it follows
    // each newly opened room.
    mianSceneui* hud() { return game->getHud(); }

    // Opens a pop-up on the HUD the way its buttons do.
    Popinterface* popup(int kind) {
        // The local Ref owns the pop-up until the HUD takes it as a child. The plain pointer
        // returned is therefore valid only while the pop-up stays on the HUD; after a tap that may
        // close it, ask shown() again. Null means that no pop-up could be made.
        Ref<Popinterface> pop = Popinterface::create(1, kind);
        if (!pop) return nullptr;
        pop->setPosition(0, 0);
        pop->setAnchorPoint(Vec2(0, 0));
        hud()->addChild(pop);
        return pop.get();
    }
    // The pop-up on the HUD, or null.
    Popinterface* shown() {
        // Looks only at the HUD's direct children, which is where popup() puts it, and returns the
        // first one found.
        for (const auto& c : hud()->getChildren())
            if (auto* p = dynamic_cast<Popinterface*>(c.get())) return p;
        return nullptr;
    }
    // One frame runs with the finger down and one after the lift, so each tap moves the game on by
    // 2/60 of a second. Tests that count time, or look at an animation, have to step further
    // themselves.
    void tapAt(Vec2 p) {
        auto* d = Director::getInstance()->getEventDispatcher();
        d->touchBegan(0, p);
        step(1.0f / 60);
        d->touchEnded(0, p);
        step(1.0f / 60);
    }
    // A null node fails the test, but ASSERT_NE only leaves this helper: the calling test runs on
    // with nothing tapped. The centre is worked out once, before the press, so the lift lands on
    // the same point even if the button grows under the finger.
    void tapOn(Node* n) {
        ASSERT_NE(n, nullptr);
        tapAt(centreOf(n));
    }
    void tapPanel(const std::string& name) {
        ASSERT_NE(shown(), nullptr) << "no pop-up to tap " << name;
        tapOn(shown()->panelChild(name));
    }
    // Searches depth first, with a node tested before its children, so the root itself can match
    // and the first of several equal names wins. A null root gives null, which tapOn then reports.
    static Node* find(Node* root, const std::string& name) {
        if (!root) return nullptr;
        if (root->getName() == name) return root;
        for (const auto& c : root->getChildren())
            if (Node* n = find(c.get(), name)) return n;
        return nullptr;
    }
    // A hint picture for level 1 when the rooms' atlas has none.
    void provideHintPicture() {
        // The atlas is loaded before the check, so its own picture is used when it has one.
        // Otherwise an 84 by 84 cut of pmoregame.png is registered under the same name. This has
        // to happen before the hint page opens and looks the frame up.
        auto* frames = SpriteFrameCache::getInstance();
        frames->addSpriteFramesWithFile("guankatis.plist", "guankatis.pvr.ccz");
        if (frames->hasSpriteFrame("guangkatis1.png")) return;
        Texture* t = TextureCache::getInstance()->addImage("pmoregame.png");
        ASSERT_NE(t, nullptr);
        frames->addSpriteFrame(SpriteFrame::create(t, Rect(0, 0, 84, 84)), "guangkatis1.png");
    }

    PopHost popHost;
};

// A node behind the HUD that sees every touch that gets through.
struct Probe {
    // The listener captures this, and the node stays in the room as a child of parent, so a Probe
    // must live as long as touches are sent to that room. Returning false counts the touch without
    // claiming it, so the probe does not hold it back from other listeners.
    explicit Probe(Node* parent) {
        node = Node::create();
        node->setContentSize(Size(854, 480));
        parent->addChild(node, 0);
        auto l = EventListenerTouchOneByOne::create();
        l->onTouchBegan = [this](Touch*, Event*) {
            ++began;
            return false;
        };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l,
                                                                                              node);
    }
    Ref<Node> node;
    int began = 0;
};

TEST_F(PopupTest, Kind0CancelOrCloseLeavesTheLevelRunning) {
    for (const char* button : {"jixubtn", "x_1"}) {
        SCOPED_TRACE(button);
        openRoom();
        // Cleared after the room is open, so the counts below belong to this pop-up and this
        // button alone, not to the room's start or the previous round.
        popHost.calls.clear();
        played.clear();
        ASSERT_NE(popup(0), nullptr);
        EXPECT_EQ(shown()->getKind(), 0);
        EXPECT_EQ(popHost.count("bannerShow"), 1);
        tapPanel(button);
        EXPECT_EQ(shown(), nullptr);
        EXPECT_EQ(popHost.count("bannerHide"), 1);
        EXPECT_EQ(plays("button_click.mp3"), 1);
        // A scene change takes effect only at a later frame. Checking straight after the tap would
        // pass even if the button had asked for one.
        step(0.2f);
        EXPECT_EQ(GameScene::running(), game);
    }
}

TEST_F(PopupTest, Kind0PrimaryStopsTheLevelMusicAndOpensTheStartScreen) {
    openRoom();
    // The id is taken while the level is still running: after the tap the room goes away, and the
    // test needs the id to ask about that very sound.
    int music = AudioHandler::getInstance()->getBgmusicId();
    ASSERT_EQ(AudioEngine::getState(music), AudioState::PLAYING);
    played.clear();
    ASSERT_NE(popup(0), nullptr);
    tapPanel("zhujiembtn");
    EXPECT_NE(AudioEngine::getState(music), AudioState::PLAYING);
    EXPECT_EQ(popHost.count("bannerHide"), 1);
    step(0.1f);
    Scene* running = Director::getInstance()->getRunningScene();
    ASSERT_NE(running, nullptr);
    bool start = false;
    // The running scene is a plain Scene that holds the StartLayer as a child, so the type is
    // looked for among its children and not on the scene itself.
    for (const auto& c : running->getChildren())
        start |= dynamic_cast<StartLayer*>(c.get()) != nullptr;
    EXPECT_TRUE(start);
    EXPECT_EQ(GameScene::running(), nullptr);
    EXPECT_EQ(plays("main_music.mp3"), 1);
}

TEST_F(PopupTest, Kind0PrimaryWithoutATitleScreenSaysSoAndKeepsTheRoom) {
    openRoom();
    // Undoes what SetUp installed, for this test only, since SetUp installs it again. With nowhere
    // to go the pop-up still closes, but the room has to stay the running scene.
    titlescreen::install(nullptr);
    testsupport::LogCapture log;
    ASSERT_NE(popup(0), nullptr);
    tapPanel("zhujiembtn");
    step(0.1f);
    EXPECT_TRUE(log.contains("no title screen installed")) << log.all();
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(GameScene::running(), game);
}

TEST_F(PopupTest, TheHudOpensBothKindsAndTheBackdropKeepsTapsFromTheLevel) {
    openRoom();
    Probe probe(game);
    tapAt(Vec2(20, 240));
    ASSERT_EQ(probe.began, 1) << "the probe must see taps without a pop-up";

    // The HUD's hint button opens kind 3 (drawer first).
    tapOn(find(hud()->getRootNode(), "youtanann1_8"));
    // The drawer needs time to slide out. tapOn takes the button's centre at the moment of the
    // tap, so a tap sent too early would aim at a point the button is only passing.
    step(0.6f);
    tapOn(find(hud()->getRootNode(), "tishibtn"));
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->getKind(), 3);
    EXPECT_TRUE(shown()->getStrip()->isVisible());

    // The taps on the HUD's buttons may have reached the probe as well, so the count starts again
    // for the one tap that the backdrop must hold back.
    probe.began = 0;
    played.clear();
    Node* backdrop = shown()->getRootNode()->getChildByName("notouch");
    tapAt(Vec2(20, 240));
    EXPECT_EQ(probe.began, 0);
    EXPECT_EQ(plays("button_click.mp3"), 0);
    EXPECT_NE(shown(), nullptr);
    // Long enough for a button's press animation to end, as the close button below shows. The
    // backdrop takes the touch but must keep its scale and make no click.
    step(0.4f);
    EXPECT_FLOAT_EQ(backdrop->getScaleX(), 1.0f);

    // Kind 3 hides the primary button and has dropped its listeners: a tap
    // where it sits does nothing.
    Node* primary = shown()->panelChild("zhujiembtn");
    EXPECT_FALSE(primary->isVisible());
    EXPECT_EQ(listenersOf(primary), 0u);
    tapOn(primary);
    EXPECT_EQ(shown()->getKind(), 3);
    EXPECT_EQ(probe.began, 0);

    // A press released off its button only scales it back.
    Node* close = shown()->panelChild("x_1");
    auto* d = Director::getInstance()->getEventDispatcher();
    d->touchBegan(0, centreOf(close));
    step(0.2f);
    EXPECT_GT(close->getScaleX(), 1.1f);
    d->touchEnded(0, Vec2(20, 20));
    step(0.4f);
    EXPECT_FLOAT_EQ(close->getScaleX(), 1.0f);
    EXPECT_NE(shown(), nullptr);

    tapPanel("x_1");
    EXPECT_EQ(shown(), nullptr);

    // The menu button's pop-up is kind 0.
    tapOn(find(hud()->getRootNode(), "zhucaid"));
    step(0.6f);
    tapOn(find(hud()->getRootNode(), "tes2"));
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->getKind(), 0);
    EXPECT_FALSE(shown()->getStrip()->isVisible());
}

// Each round opens and closes two pop-ups, of kinds 3 and 0. With ads on that makes two bannerShow
// and two bannerHide calls; with ads off, none of either. The counts are cleared after the room
// opens, so only the pop-ups can add to them.
TEST_F(PopupTest, BannerCallsOnlyWhileAdsAreOn) {
    for (bool ads : {true, false}) {
        SCOPED_TRACE(ads);
        setAds(ads);
        openRoom();
        popHost.calls.clear();
        ASSERT_NE(popup(3), nullptr);
        tapPanel("x_1");
        ASSERT_NE(popup(0), nullptr);
        tapPanel("jixubtn");
        EXPECT_EQ(popHost.count("bannerShow"), ads ? 2 : 0);
        EXPECT_EQ(popHost.count("bannerHide"), ads ? 2 : 0);
    }
}

// The review link is the host's answer: a store link opens (and counts as
// reviewed); a link into the phone itself never reaches the opener.
TEST_F(PopupTest, TheReviewRequestOpensStoreLinksAndRefusesOthers) {
    struct Row {
        const char* link;
        bool opens;
    };
    for (const Row& r :
         {Row{"market://details?id=org.tenrooms.game", true},
          Row{"https://store.example/review", true}, Row{"intent://details?id=x#Intent;end", false},
          Row{"content://settings/system", false}, Row{"javascript:alert(1)", false}}) {
        SCOPED_TRACE(r.link);
        // With ads off no video comes between review and hint, so an opened link leads straight
        // from kind 1 to kind 5. The reviewed flag is reset too, because a row that opened its
        // link has set it, and the next hint tap would then skip the review.
        setAds(false);
        store()->setBoolForKey(gamekeys::oepnzhuy, false);
        popHost.links["gamereview"] = r.link;
        popHost.opened.clear();
        openRoom();
        ASSERT_NE(popup(3), nullptr);
        tapPanel("tishi1_4");
        ASSERT_NE(shown(), nullptr);
        ASSERT_EQ(shown()->getKind(), 1);
        tapPanel("zhujiembtn");
        // urlOpens stays true in this test, so an empty list means the link was turned down before
        // it reached the host, not that the host failed to open it.
        EXPECT_EQ(popHost.opened,
                  r.opens ? std::vector<std::string>{r.link} : std::vector<std::string>{});
        EXPECT_EQ(store()->getBoolForKey(gamekeys::oepnzhuy), r.opens);
        // Opened: the hint page; refused: the pop-up closes, to ask again next time.
        EXPECT_EQ(shown() ? shown()->getKind() : -1, r.opens ? 5 : -1);
    }
}

// Tapping the hint button, then each primary button the chain offers (the
// video, when one plays, is watched to the end).
TEST_F(PopupTest, TheHintChainFollowsAdsReviewAndVideo) {
    struct Row {
        bool ads, reviewed, videoReady, urlOpens;
        std::vector<int> kinds;  // kinds after each tap; -1 closed
        bool reviewedAfter;
        int videoLoads;
    };
    // In the first row the hint button asks for a review (1), the link opens and sets the flag,
    // the video is offered (2) and, once watched, the hint shows (5). In the third the link fails:
    // with ads on the chain still goes on to the video, but the flag stays off. In the seventh it
    // fails with ads off and the pop-up closes (-1). A video is loaded only where ads are on and
    // none is ready.
    const Row rows[] = {
        {true, false, true, true, {1, 2, 5}, true, 0},
        {true, false, false, true, {1, 5}, true, 1},
        {true, false, true, false, {1, 2, 5}, false, 0},
        {true, true, false, true, {5}, true, 1},
        {true, true, true, true, {2, 5}, true, 0},
        {false, false, true, true, {1, 5}, true, 0},
        {false, false, true, false, {1, -1}, false, 0},
        {false, true, true, true, {5}, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "ads " << r.ads << " reviewed " << r.reviewed
                                        << " video " << r.videoReady << " opens " << r.urlOpens);
        setAds(r.ads);
        store()->setBoolForKey(gamekeys::oepnzhuy, r.reviewed);
        popHost.videoReady = r.videoReady;
        popHost.urlOpens = r.urlOpens;
        popHost.calls.clear();
        popHost.opened.clear();
        openRoom();
        ASSERT_NE(popup(3), nullptr);

        std::vector<int> kinds;
        tapPanel("tishi1_4");
        kinds.push_back(shown() ? shown()->getKind() : -1);
        // Kinds 1 and 2 are the steps with a primary button to follow; a closed pop-up or the hint
        // page ends the loop.
        while (shown() && (shown()->getKind() == 1 || shown()->getKind() == 2)) {
            // Read before the tap, because the tap may change the kind: from 1 to 2 the video is
            // only offered, and a result sent then would answer a video nobody had started.
            bool video = shown()->getKind() == 2;
            tapPanel("zhujiembtn");
            if (video) {
                EXPECT_EQ(and_Gametanc, shown());
                ControllerBridage::videoFinished(true);
            }
            kinds.push_back(shown() ? shown()->getKind() : -1);
        }
        EXPECT_EQ(kinds, r.kinds);
        EXPECT_EQ(store()->getBoolForKey(gamekeys::oepnzhuy), r.reviewedAfter);
        EXPECT_EQ(popHost.count("loadRewardedVideoAd"), r.videoLoads);
        // The link reaches the opener exactly once for a game not yet reviewed, even in the rows
        // where opening it fails. A reviewed game never asks.
        if (!r.reviewed)
            EXPECT_EQ(popHost.opened, std::vector<std::string>{"https://store.example/review"});
        else
            EXPECT_TRUE(popHost.opened.empty());
        if (shown() && shown()->getKind() == 5) {
            EXPECT_TRUE(shown()->getHintList()->isVisible());
            EXPECT_TRUE(shown()->getStrip()->isVisible());
            EXPECT_FALSE(shown()->panelChild("zhujiembtn")->isVisible());
            tapPanel("x_1");  // the final page still closes
            EXPECT_EQ(shown(), nullptr);
        }
    }
}

// Where the host has no store to rate in, the hint button goes the way it goes once
// the game is rated, and nothing is opened or counted as a review.
TEST_F(PopupTest, WithoutAStoreTheHintChainSkipsTheReviewRequest) {
    struct Row {
        bool ads, videoReady;
        std::vector<int> kinds;
    };
    // The third row has a video ready but ads off, so the video is left out and the hint shows at
    // once. In the second, ads are on but no video is ready, which leads to the hint as well.
    const Row rows[] = {{true, true, {2, 5}}, {true, false, {5}}, {false, true, {5}}};
    popHost.store = false;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "ads " << r.ads << " video " << r.videoReady);
        setAds(r.ads);
        store()->setBoolForKey(gamekeys::oepnzhuy, false);
        popHost.videoReady = r.videoReady;
        popHost.opened.clear();
        openRoom();
        ASSERT_NE(popup(3), nullptr);
        std::vector<int> kinds;
        tapPanel("tishi1_4");
        kinds.push_back(shown() ? shown()->getKind() : -1);
        if (shown() && shown()->getKind() == 2) {
            tapPanel("zhujiembtn");
            ControllerBridage::videoFinished(true);
            kinds.push_back(shown() ? shown()->getKind() : -1);
        }
        EXPECT_EQ(kinds, r.kinds);
        EXPECT_TRUE(popHost.opened.empty());
        EXPECT_FALSE(store()->getBoolForKey(gamekeys::oepnzhuy));
        if (shown()) tapPanel("x_1");
    }
    // The desktop host has no store; it does not need to say so.
    HostCall::setBackend(nullptr);
    EXPECT_FALSE(LocalUtil::getInstance()->hasStore());
    HostCall::setBackend(&popHost);
    popHost.store = true;
    // The same host said no while store was false, so the answer is asked for afresh and not
    // remembered.
    EXPECT_TRUE(LocalUtil::getInstance()->hasStore());
}

TEST_F(PopupTest, AVideoNotWatchedClosesAndHoldsTheHintButtonBackForTwoSeconds) {
    store()->setBoolForKey(gamekeys::oepnzhuy, true);
    popHost.videoReady = true;
    openRoom();
    ASSERT_NE(popup(3), nullptr);
    tapPanel("tishi1_4");
    ASSERT_EQ(shown()->getKind(), 2);
    tapPanel("zhujiembtn");
    EXPECT_EQ(popHost.count("showVideo"), 1);
    EXPECT_EQ(shown()->getKind(), 2);  // waiting for the host
    // Cleared while the video is pending, so that the one bannerHide counted below comes from the
    // close that the unwatched video causes.
    popHost.calls.clear();
    ControllerBridage::videoFinished(false);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(popHost.count("bannerHide"), 1);
    EXPECT_FALSE(hud()->getkeydakaitis());

    // Straight away the hint button leads nowhere.
    ASSERT_NE(popup(3), nullptr);
    tapPanel("tishi1_4");
    // During the hold the tap neither closes the offer nor moves it on. After 2.1 seconds, just
    // past the two, the same pop-up's button works again and leads to the video.
    EXPECT_EQ(shown()->getKind(), 3);
    step(2.1f);
    EXPECT_TRUE(hud()->getkeydakaitis());
    tapPanel("tishi1_4");
    EXPECT_EQ(shown()->getKind(), 2);
}

TEST_F(PopupTest, AVideoResultAfterThePopupClosedIsIgnored) {
    store()->setBoolForKey(gamekeys::oepnzhuy, true);
    popHost.videoReady = true;
    openRoom();
    {
        ASSERT_NE(popup(3), nullptr);
        tapPanel("tishi1_4");
        tapPanel("zhujiembtn");
        ASSERT_EQ(and_Gametanc, shown());
        tapPanel("x_1");
    }
    EXPECT_EQ(shown(), nullptr);
    // Closing has to clear the receiver, or a late result would be delivered to a pop-up that is
    // gone. With it cleared, a watched video opens no hint and an unwatched one does not start the
    // two-second hold, which is why the HUD's flag stays true below.
    EXPECT_EQ(and_Gametanc, nullptr);
    for (bool watched : {true, false}) {
        ControllerBridage::videoFinished(watched);
        EXPECT_EQ(shown(), nullptr);
        EXPECT_TRUE(hud()->getkeydakaitis());
    }
    // One message for each of the two ignored results.
    EXPECT_GE(logsWith("no pop-up waiting"), 2);
}

TEST_F(PopupTest, AVideoThatCannotStartShowsTheHint) {
    store()->setBoolForKey(gamekeys::oepnzhuy, true);
    popHost.videoReady = true;
    openRoom();
    ASSERT_NE(popup(3), nullptr);
    tapPanel("tishi1_4");
    ASSERT_EQ(shown()->getKind(), 2);
    // Swapped only now: PopHost has to answer isVideoReady for the chain to reach kind 2 at all.
    // From here the start of the video fails and the player gets the hint instead of a wait that
    // would never end.
    HostCall::setBackend(&host);  // a host without showVideo
    tapPanel("zhujiembtn");
    EXPECT_EQ(shown()->getKind(), 5);
}

TEST_F(PopupTest, TheHintPageShowsTheLevelPictureAndClicksOnceOnSelection) {
    // With ads off and the game already reviewed, the hint button goes straight from kind 3 to
    // kind 5, with no step in between.
    setAds(false);
    store()->setBoolForKey(gamekeys::oepnzhuy, true);
    openRoom();
    provideHintPicture();
    ASSERT_NE(popup(3), nullptr);
    tapPanel("tishi1_4");
    ASSERT_EQ(shown()->getKind(), 5);
    // The hint offer's listeners went with it: one each on the backdrop and the close
    // button, none on the hidden hint button.
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    EXPECT_EQ(dispatcher->getListenersForTarget(find(shown(), "notouch")).size(), 1u);
    EXPECT_EQ(dispatcher->getListenersForTarget(shown()->panelChild("x_1")).size(), 1u);
    EXPECT_TRUE(dispatcher->getListenersForTarget(shown()->panelChild("tishi1_4")).empty());
    ui::ListView* list = shown()->getHintList();
    ASSERT_EQ(list->getItems().size(), 1u);
    auto* picture = dynamic_cast<ui::ImageView*>(list->getItem(0));
    ASSERT_NE(picture, nullptr);
    // Compares the frame objects themselves, so the picture has to use the very frame registered
    // under level 1's name, whether it came from the atlas or from provideHintPicture().
    EXPECT_EQ(picture->getSpriteFrame(),
              SpriteFrameCache::getInstance()->getSpriteFrameByName("guangkatis1.png"));
    EXPECT_EQ(picture->getAnchorPoint(), Vec2(0, 1));  // hung from its top-left corner
    EXPECT_FLOAT_EQ(list->getItemsMargin(), -1);

    played.clear();
    tapOn(picture);
    EXPECT_EQ(plays("button_click.mp3"), 1);
    EXPECT_EQ(logsWith("select child end index = 0"), 1);
    EXPECT_NE(shown(), nullptr);
}

TEST_F(PopupTest, TheStripOpensTheMakersPageAndTheShareSheet) {
    openRoom();
    ASSERT_NE(popup(3), nullptr);
    ui::ListView* strip = shown()->getStrip();
    ASSERT_EQ(strip->getItems().size(), 2u);
    EXPECT_EQ(strip->getName(), "plybtnconter");
    Node* more = strip->getItem(0);
    Node* share = strip->getItem(1);
    EXPECT_EQ(more->getName(), "pmoregame");
    EXPECT_EQ(share->getName(), "Icon-fenx");

    // The strip placed by the share button's own size, its two buttons 10 apart.
    const Size button = share->getContentSize();
    ASSERT_GT(button.width, 0);
    // The division is done in double and only then narrowed to float, to round the same way as the
    // expected position. A button 80 wide and 60 high would put the strip at x = 80 / 0.8 = 100
    // and y = 60 / 1.5 = 40.
    EXPECT_FLOAT_EQ(strip->getPositionX(), float(double(button.width) / 0.8));
    EXPECT_FLOAT_EQ(strip->getPositionY(), button.height / 1.5f);
    EXPECT_EQ(strip->getContentSize(), Size(180, 80));
    EXPECT_EQ(strip->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_FLOAT_EQ(strip->getItemsMargin(), 10);

    tapOn(more);
    EXPECT_EQ(popHost.opened, std::vector<std::string>{"https://store.example/maker"});
    tapOn(share);
    EXPECT_EQ(popHost.count("fengxiang"), 1);
    // Gives the release animation time to end. These buttons rest at 0.78, not at 1, so a release
    // that scaled back to full size would leave them too large.
    step(0.3f);
    EXPECT_FLOAT_EQ(more->getScaleX(), 0.78f);

    // A link from the host that is not a web link is never opened.
    popHost.links["moreurl"] = "intent://settings";
    popHost.opened.clear();
    tapOn(more);
    EXPECT_TRUE(popHost.opened.empty());
    EXPECT_NE(shown(), nullptr);
}

TEST_F(PopupTest, TextPicturesFollowTheLanguage) {
    // Each pair is a node of the panel and the stem of its picture's name. The language code and
    // ".png" complete it: for TW, "jixubtn" must show "cancelTW.png".
    const char* names[][2] = {{"qianqpl", "qupinlun"},      {"kanwgg", "kanwtchtis"},
                              {"fanhui_zjm", "quedinfanh"}, {"tishi1_4", "putishi"},
                              {"zhujiembtn", "quedin"},     {"jixubtn", "cancel"}};
    for (const char* code : {"EN", "TW", "CN", "moren"}) {
        SCOPED_TRACE(code);
        store()->setStringForKey(gamekeys::yuyan, code);
        openRoom();
        ASSERT_NE(popup(0), nullptr);
        // "moren", the default setting, has no pictures of its own and shows the Chinese ones.
        std::string shownCode = std::string(code) == "moren" ? "CN" : code;
        for (const auto& n : names) {
            auto* sprite = dynamic_cast<Sprite*>(shown()->panelChild(n[0]));
            ASSERT_NE(sprite, nullptr) << n[0];
            EXPECT_EQ(sprite->getSpriteFrame(),
                      SpriteFrameCache::getInstance()->getSpriteFrameByName(std::string(n[1]) +
                                                                            shownCode + ".png"))
                << n[0];
        }
        tapPanel("x_1");
    }
}

class BrokenPopupTest : public PopupTest {
protected:
    // Puts a scene file in front of the checkout's, then opens the room.
    void openWith(const std::string& sceneFile) {
        put(dir / "override" / "csb" / "sbaiScene.csb", sceneFile);
        auto* files = FileUtils::getInstance();
        // After the reset the whole path list is built again, and the order matters: the override
        // root comes first, so its sbaiScene.csb is found before the one in the game's resources,
        // while everything else still comes from the later paths.
        files->resetForTesting();
        files->setDefaultRoot((dir / "override").string());
        files->addSearchPath((roomtest::kRooms / "gates").string());
        files->addSearchPath(TENROOMS_RES_DIR);
        files->addSearchPath((dir / "sounds").string());
        files->setWritablePath((dir / "data").string());
        scene_ = GameScene::scene(1);
        ASSERT_NE(scene_, nullptr);
        Director::getInstance()->runWithScene(scene_);
        step(1.0f / 60);
        game = GameScene::running();
        ASSERT_NE(game, nullptr);
        settle();
    }
};

TEST_F(BrokenPopupTest, AnUnusableSceneFileGivesNoPopupAndTheLevelGoesOn) {
    // The first text cannot be parsed. The second is a well-formed scene, but its "uiceng" panel
    // is empty, without even a close button, so a pop-up made from it could not be dismissed.
    const char* files[] = {
        "not a scene file <",
        R"(<scene version="1"><node name="root"><node name="notouch" width="854" height="480"/>
           <node name="uiceng"/></node></scene>)",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        // Cleared for each file, so the second one has to be reported in its own right and cannot
        // pass on the first one's message.
        logs.clear();
        openWith(file);
        tapOn(find(hud()->getRootNode(), "youtanann1_8"));
        step(0.6f);
        tapOn(find(hud()->getRootNode(), "tishibtn"));
        EXPECT_EQ(shown(), nullptr);
        EXPECT_GE(logsWith("csb/sbaiScene.csb"), 1);
        // Ads are on here, so a banner would be asked for if the failure were noticed too late;
        // nothing would then hide it, as there is no pop-up to close.
        EXPECT_EQ(popHost.count("bannerShow"), 0);
        Probe probe(game);
        tapAt(Vec2(20, 240));
        EXPECT_EQ(probe.began, 1);
    }
}

TEST_F(BrokenPopupTest, APopupWithoutItsOptionalNodesStillWorksAndCloses) {
    // No timeline, no strip holder, no hint list, no buttons but the close one.
    openWith(R"(<scene version="1"><node name="root" width="854" height="480">
        <node name="notouch" width="854" height="480"/>
        <node name="uiceng"><node type="Sprite" name="x_1" image="pmoregame.png" y="400"/></node>
        </node></scene>)");
    setAds(false);
    store()->setBoolForKey(gamekeys::oepnzhuy, true);
    ASSERT_NE(popup(3), nullptr);
    EXPECT_EQ(shown()->getStrip(), nullptr);
    // The panel goes to the middle of the screen whatever the file says.
    EXPECT_FLOAT_EQ(shown()->panelChild("x_1")->getParent()->getPositionX(), 427);
    // Called directly because this scene has no hint button to tap. The page changes to kind 5
    // although there is no list to fill; the missing node is only logged.
    shown()->stctishi(false);
    EXPECT_EQ(shown()->getKind(), 5);
    EXPECT_GE(logsWith("GmLvew"), 1);
    tapPanel("x_1");
    EXPECT_EQ(shown(), nullptr);
}

TEST_F(BrokenPopupTest, ChineseAndTheDefaultLanguageLoadNoLanguageAtlas) {
    // The scene file's pictures come from its own atlas; a language atlas
    // loaded anyway would replace them, and this Chinese one cannot be read.
    put(dir / "override" / "CN" / "yuyan.plist", "not a plist <");
    const char* names[] = {"qianqpl", "kanwgg", "fanhui_zjm", "tishi1_4", "zhujiembtn", "jixubtn"};
    std::string panel;
    for (const char* n : names)
        panel += std::string("<node type=\"Sprite\" name=\"") + n + "\" frame=\"tc_ban.png\"/>";
    // Every language node starts with the same frame, tc_ban.png, so any swap shows up as a
    // different frame. x_1 is there to let each round close its pop-up.
    const std::string scene = R"(<scene version="1"><atlases><atlas file="popups/sbai.plist"/>
        </atlases><node name="root" width="854" height="480">
        <node name="notouch" width="854" height="480"/><node name="uiceng">
        <node type="Sprite" name="x_1" frame="tc_ban.png"/>)" +
                              panel + "</node></node></scene>";
    for (const char* code : {"CN", "moren", "EN"}) {
        SCOPED_TRACE(code);
        const bool swaps = std::string(code) == "EN";
        store()->setStringForKey(gamekeys::yuyan, code);
        openWith(scene);
        // Cleared after the room is open, so that only what the pop-up logs is counted. If it
        // tried to load the Chinese atlas, the unreadable file would be named in the log.
        logs.clear();
        ASSERT_NE(popup(0), nullptr);
        EXPECT_EQ(logsWith("yuyan.plist"), 0);
        for (const char* n : names) {
            auto* sprite = dynamic_cast<Sprite*>(shown()->panelChild(n));
            ASSERT_NE(sprite, nullptr) << n;
            // Null stands for "must have been swapped". For EN it is enough that the frame is no
            // longer tc_ban.png, since TextPicturesFollowTheLanguage checks the exact pictures.
            const char* want = swaps ? nullptr : "tc_ban.png";
            if (want)
                EXPECT_EQ(sprite->getSpriteFrame(),
                          SpriteFrameCache::getInstance()->getSpriteFrameByName(want))
                    << n;
            else
                EXPECT_NE(sprite->getSpriteFrame(),
                          SpriteFrameCache::getInstance()->getSpriteFrameByName("tc_ban.png"))
                    << n;
        }
        tapPanel("x_1");
    }
}

}  // namespace
