// ControllerBridage and LocalUtil without a JVM: the video receiver's life,
// the default links, and the game on a bare desktop host. (Every host method
// against a real JVM is in tests/jni/jvm_bridge_test.cpp.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ControllerBridage.h"
#include "core/LinkSettings.h"
#include "core/LocalUtil.h"
#include "engine/base/Log.h"
#include "engine/platform/HostBackend.h"
#include "engine/platform/HostCall.h"
#include "support/TestSupport.h"

using engine::HostArg;
using engine::HostBackend;
using engine::HostSignature;
using engine::HostType;
using engine::HostValue;

namespace {

using testsupport::LogCapture;

// A scripted host: methods are added by name and signature with a handler.
class FakeHost : public HostBackend {
public:
    using Handler = std::function<std::optional<HostValue>(std::span<const HostArg>)>;
    // The key is the name followed directly by the signature, and both lookups below build it the
    // same way. Adding the same pair again replaces the earlier handler.
    void add(const std::string& name, const std::string& sig, Handler h) {
        methods_[name + sig] = std::move(h);
    }
    const char* name() const override { return "fake"; }
    bool hasStaticMethod(std::string_view name, std::string_view sig) override {
        return methods_.count(std::string(name) + std::string(sig)) != 0;
    }
    // A method that was never added gives nullopt and is not recorded. A known one is recorded
    // before its handler runs, so a handler that returns nullopt still shows up in calls.
    std::optional<HostValue> callStatic(std::string_view name, std::string_view sig,
                                        const HostSignature&,
                                        std::span<const HostArg> args) override {
        auto it = methods_.find(std::string(name) + std::string(sig));
        if (it == methods_.end()) return std::nullopt;
        calls.emplace_back(name);
        return it->second(args);
    }
    bool openURL(const std::string&) override { return false; }

    std::vector<std::string> calls;

private:
    std::map<std::string, Handler> methods_;
};

// A default value inside the optional means a void call that succeeded; nullopt is what a handler
// returns for a failed one.
HostValue voidValue() { return HostValue{}; }
HostValue textValue(std::string s) {
    HostValue v;
    v.type = HostType::Text;
    v.text = std::move(s);
    return v;
}

// The result is stored before onResult runs, so a hook that forgets this receiver still leaves the
// result to be checked.
struct Receiver : VideoReceiver {
    std::vector<bool> results;
    std::function<void(bool)> onResult;
    void onRestoreFinished(bool watched) override {
        results.push_back(watched);
        if (onResult) onResult(watched);
    }
};

ControllerBridage* bridge() { return ControllerBridage::getInstance(); }

// The bridge and the host backend are shared by the whole process, while the host and the
// receivers live only as long as one test.
class BridgeWithFakeHost : public ::testing::Test {
protected:
    void SetUp() override {
        engine::HostCall::setBackend(&host_);
        // The handler reads the hook and the flag at call time, so a test can change them between
        // two showVideo calls. The hook runs first, even when the call then fails.
        host_.add("showVideo", "()V", [this](auto) -> std::optional<HostValue> {
            if (showVideoHook_) showVideoHook_();
            if (showVideoFails_) return std::nullopt;
            return voidValue();
        });
    }
    // Both receivers and the host are members of the fixture, so the bridge and HostCall must let
    // go of them before they are destroyed.
    void TearDown() override {
        for (Receiver* r : {&first_, &second_}) bridge()->forgetVideoReceiver(r);
        engine::HostCall::setBackend(nullptr);
    }
    FakeHost host_;
    Receiver first_, second_;
    std::function<void()> showVideoHook_;
    bool showVideoFails_ = false;
};

// One result does not use up the receiver: true and then false both arrive from a single
// showVideo.
TEST_F(BridgeWithFakeHost, AResultGoesToTheRecordedReceiverUntilItIsForgotten) {
    bridge()->showVideo(nullptr, &first_);
    ControllerBridage::videoFinished(true);
    EXPECT_EQ(first_.results, std::vector<bool>{true});

    // Forgetting another receiver leaves the recorded one in place.
    bridge()->forgetVideoReceiver(&second_);
    bridge()->forgetVideoReceiver(nullptr);
    ControllerBridage::videoFinished(false);
    EXPECT_EQ(first_.results, (std::vector<bool>{true, false}));

    // The capture starts only here, so the message it finds belongs to the result sent after the
    // forget.
    LogCapture log;
    bridge()->forgetVideoReceiver(&first_);
    ControllerBridage::videoFinished(true);
    EXPECT_EQ(first_.results.size(), 2u);
    EXPECT_TRUE(log.contains("with no pop-up waiting; ignored"));
}

// The receiver is forgotten while videoFinished is still delivering to it. The second result then
// finds nobody, so only one false is stored.
TEST_F(BridgeWithFakeHost, AReceiverThatClosesItselfOnTheResultIsNotToldAgain) {
    // As the pop-up does: a false result closes it, and closing forgets it.
    first_.onResult = [this](bool) { bridge()->forgetVideoReceiver(&first_); };
    bridge()->showVideo(nullptr, &first_);
    ControllerBridage::videoFinished(false);
    ControllerBridage::videoFinished(false);
    EXPECT_EQ(first_.results, std::vector<bool>{false});
}

TEST_F(BridgeWithFakeHost, TheReceiverIsRecordedOnlyAfterTheHostPlayedTheVideo) {
    bridge()->showVideo(nullptr, &first_);
    showVideoFails_ = true;  // the host threw: no video, no result to wait for
    // This call fails in the host, so first_ stays recorded and gets the next result.
    bridge()->showVideo(nullptr, &second_);
    ControllerBridage::videoFinished(true);
    EXPECT_EQ(first_.results, std::vector<bool>{true});
    EXPECT_TRUE(second_.results.empty());

    // A result delivered from inside showVideo would reach the old receiver.
    showVideoFails_ = false;
    // The hook sends a result while the host call is still running, when second_ is not yet
    // recorded and first_ still is. Neither may get it: first_ stays at one result, and second_
    // gets only the false sent after showVideo returns.
    showVideoHook_ = [] { ControllerBridage::videoFinished(true); };
    LogCapture log;
    bridge()->showVideo(nullptr, &second_);
    EXPECT_EQ(first_.results.size(), 1u);
    EXPECT_TRUE(second_.results.empty());
    EXPECT_TRUE(log.contains("arrived inside showVideo; ignored"));
    ControllerBridage::videoFinished(false);
    EXPECT_EQ(second_.results, std::vector<bool>{false});
}

TEST_F(BridgeWithFakeHost, GeturlStartsFromTheDefaultOfItsKind) {
    // The settings are shared between tests, so links set by another one must not leak in here.
    LinkSettings::reset();
    const LinkSettings& links = LinkSettings::get();
    // If the two defaults were equal, the table below could not tell which one came back.
    ASSERT_NE(links.reviewUrl, links.moreUrl);
    struct Case {
        const char* kind;
        const std::string& expected;
    };
    // Only the exact text "gamereview" picks the review link; other case, a trailing space or an
    // empty kind gives the more link. The fake has no mygameurl yet, so these are pure defaults.
    const Case cases[] = {{"gamereview", links.reviewUrl},
                          {"moreurl", links.moreUrl},
                          {"", links.moreUrl},
                          {"GameReview", links.moreUrl},
                          {"gamereview ", links.moreUrl}};
    for (const Case& c : cases) EXPECT_EQ(bridge()->geturl(c.kind), c.expected) << c.kind;

    // The host's answer replaces it; a failed call keeps it.
    std::optional<std::string> answer = "https://example.org/review";
    std::string askedKind;
    // The handler refers to locals of this test, so it must not be called once the body has ended.
    host_.add("mygameurl", "(Ljava/lang/String;)Ljava/lang/String;",
              [&](std::span<const HostArg> args) -> std::optional<HostValue> {
                  askedKind = std::string(args[0].text);
                  if (!answer) return std::nullopt;
                  return textValue(*answer);
              });
    EXPECT_EQ(bridge()->geturl("gamereview"), "https://example.org/review");
    EXPECT_EQ(askedKind, "gamereview");
    // With no answer the handler returns nullopt, which stands for the failed call.
    answer.reset();
    EXPECT_EQ(bridge()->geturl("moreurl"), links.moreUrl);
    EXPECT_EQ(askedKind, "moreurl");
}

TEST(LinkSettings, EnvironmentOverridesBuiltInAndBadLinksAreIgnored) {
    const LinkSettings built = LinkSettings::builtIn();
    EXPECT_EQ(built.reviewUrl.rfind("https://", 0), 0u);
    EXPECT_EQ(built.moreUrl.rfind("https://", 0), 0u);

    // The last argument, 1, replaces a value that is already in the environment.
    setenv("TENROOMS_REVIEW_URL", "https://example.org/rate", 1);
    // Each link is judged on its own: this one is refused and falls back to the built-in, while
    // the review link above is taken.
    setenv("TENROOMS_MORE_URL", "javascript:alert(1)", 1);
    LogCapture log;
    LinkSettings::reset();
    EXPECT_EQ(LinkSettings::get().reviewUrl, "https://example.org/rate");
    EXPECT_EQ(LinkSettings::get().moreUrl, built.moreUrl);
    EXPECT_TRUE(log.contains("TENROOMS_MORE_URL ignored"));

    // An empty link means the built-in one, not the environment's: TENROOMS_REVIEW_URL is still
    // set at this point.
    LinkSettings::set({"", "https://example.org/more"});
    EXPECT_EQ(LinkSettings::get().reviewUrl, built.reviewUrl);
    EXPECT_EQ(LinkSettings::get().moreUrl, "https://example.org/more");
    EXPECT_EQ(bridge()->geturl("moreurl"), "https://example.org/more");

    // The environment outlives the test, so the variables go first and the reset after them; the
    // other way round could pick them up again.
    unsetenv("TENROOMS_REVIEW_URL");
    unsetenv("TENROOMS_MORE_URL");
    LinkSettings::reset();
    EXPECT_EQ(LinkSettings::get().reviewUrl, built.reviewUrl);
}

// No JavaVM here: the desktop host answers, and everything else falls back.
TEST(BridgeOnDesktop, ABareHostStillRunsOnFallbacks) {
    // The fallbacks are only tested if no fake backend is still installed from an earlier test.
    ASSERT_STREQ(engine::HostCall::backend().name(), "desktop");
    LinkSettings::reset();
    LogCapture log;
    Receiver r;
    bridge()->showAd();
    bridge()->hideAd();
    bridge()->showinterstitial();
    bridge()->requestRewardedVideo();
    EXPECT_FALSE(bridge()->isVideoReady());
    bridge()->showVideo(nullptr, &r);
    bridge()->fengxiang();
    EXPECT_EQ(bridge()->geturl("gamereview"), LinkSettings::get().reviewUrl);
    // One line per call above, in the same order. The load line comes twice because isVideoReady
    // logs it as well as requestRewardedVideo.
    EXPECT_EQ(log.take("jni:"),
              (std::vector<std::string>{"jni:meiyoubannerShow", "jni:meiyoubannerHide",
                                        "jni:meiyou", "jni:meiyouloadRewardedVideoAd",
                                        "jni:meiyouloadRewardedVideoAd", "jni:meiyoushowVideo",
                                        "jni:meiyouloadfengxiang", "jni:meiyougeturl"}));
    // No video was played, so r was not recorded and this result must not reach it.
    ControllerBridage::videoFinished(true);
    EXPECT_TRUE(r.results.empty());
}

TEST(BridgeOnDesktop, LanguageComesFromTheLocale) {
    const char* saved[3];
    const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // The text is copied because setenv and unsetenv may invalidate the pointer getenv gave; saved
    // is only used to tell a set variable from an unset one.
    std::string keep[3];
    for (int i = 0; i < 3; ++i) {
        saved[i] = std::getenv(vars[i]);
        if (saved[i]) keep[i] = saved[i];
        // LC_ALL and LC_MESSAGES take precedence over LANG, so all three are cleared to let LANG
        // alone decide below.
        unsetenv(vars[i]);
    }
    LogCapture log;
    LocalUtil* lu = LocalUtil::getInstance();
    // The encoding after the dot is dropped, so "ja_JP.UTF-8" gives "ja_JP".
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(lu->getCurrentLanguage(), "ja_JP");
    EXPECT_FALSE(lu->getIsTaiwanChinese());
    setenv("LANG", "zh_HK.UTF-8", 1);
    EXPECT_TRUE(lu->getIsTaiwanChinese());
    // The plain C locale names no language, which comes back as an empty string.
    setenv("LANG", "C", 1);
    EXPECT_EQ(lu->getCurrentLanguage(), "");
    lu->setCurrentLanguage("JP");
    EXPECT_EQ(log.take("jni:"),
              (std::vector<std::string>{"jni:chunzaigetyuyan", "jni:chunzaiIsTaiwanChines",
                                        "jni:chunzaiIsTaiwanChines", "jni:chunzaigetyuyan",
                                        "jni:chunzaisetyuyan"}));
    // A variable that was unset is unset again rather than set to an empty string.
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(vars[i], keep[i].c_str(), 1);
        else
            unsetenv(vars[i]);
    }
}

}  // namespace
