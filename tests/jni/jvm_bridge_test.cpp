// The host bridge inside a real JVM. JvmBridgeMain loads this library and
// calls runTests; the cases drive ControllerBridage and LocalUtil against the
// Java stand-in host (and a bare class), and read back what Java received.
#include <gtest/gtest.h>
#include <jni.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ControllerBridage.h"
#include "core/LinkSettings.h"
#include "core/LocalUtil.h"
#include "engine/base/Log.h"
#include "engine/platform/HostBackend.h"
#include "engine/platform/HostCall.h"
#include "engine/platform/HostJni.h"
#include "engine/platform/HostUrl.h"
#include "support/TestSupport.h"

namespace {

constexpr const char* kHost = TENROOMS_TEST_HOST_CLASS;
constexpr const char* kBare = TENROOMS_TEST_BARE_CLASS;
constexpr const char* kNowhere = "org/tenrooms/test/NoSuchActivity";

using testsupport::LogCapture;

// Drives the stand-in host's test hooks. Only ASCII crosses here, through
// JNI's own functions, so the library's text conversion is not relied on.
class StandIn {
public:
    // A JNIEnv belongs to one thread, so a StandIn may only be used on the thread that built it.
    // The case with a worker thread therefore calls just the bridge functions there and leaves
    // host_ to the main thread.
    StandIn() : env_(engine::jni::currentEnv()) {
        jclass local = env_->FindClass(kHost);
        // The global reference keeps the class usable for the object's whole life and must be
        // paired with the delete in the destructor. If the class was not found this stays null,
        // which ok() reports to SetUp.
        cls_ = static_cast<jclass>(env_->NewGlobalRef(local));
        env_->DeleteLocalRef(local);
    }
    ~StandIn() { env_->DeleteGlobalRef(cls_); }
    bool ok() const { return cls_ != nullptr; }

    void reset() { callVoid("reset", "()V"); }
    // Returns the recorded host calls in order, one string per call. The cases count on each take
    // leaving the record empty: the table loop expects exactly one entry per row.
    std::vector<std::string> takeCalls() {
        jmethodID m = env_->GetStaticMethodID(cls_, "takeCalls", "()Ljava/lang/String;");
        auto s = static_cast<jstring>(env_->CallStaticObjectMethod(cls_, m));
        if (!check("takeCalls") || !s) return {};
        const char* chars = env_->GetStringUTFChars(s, nullptr);
        std::string all(chars);
        env_->ReleaseStringUTFChars(s, chars);
        env_->DeleteLocalRef(s);
        std::vector<std::string> out;
        size_t start = 0;
        // Splits on newlines. For "a\nb" (size 3) the first pass takes "a" and sets start to 2,
        // the second takes "b" and sets start to 4, which ends the loop. The empty() test makes an
        // empty record give no entries instead of one empty string.
        while (!all.empty() && start <= all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos) end = all.size();
            out.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
    // A text answer as hex code points, or nullptr for a Java null.
    void setText(const char* field, const char* hex) {
        // Text crosses as hex digits because NewStringUTF expects modified UTF-8, which differs
        // from UTF-8 above U+FFFF. The Java side can thus be given any code point while only ASCII
        // passes through here.
        jmethodID m =
            env_->GetStaticMethodID(cls_, "setText", "(Ljava/lang/String;Ljava/lang/String;)V");
        jstring f = env_->NewStringUTF(field);
        jstring h = hex ? env_->NewStringUTF(hex) : nullptr;
        env_->CallStaticVoidMethod(cls_, m, f, h);
        check("setText");
        env_->DeleteLocalRef(f);
        if (h) env_->DeleteLocalRef(h);
    }
    void setFlag(const char* field, bool value) {
        jmethodID m = env_->GetStaticMethodID(cls_, "setFlag", "(Ljava/lang/String;Z)V");
        jstring f = env_->NewStringUTF(field);
        env_->CallStaticVoidMethod(cls_, m, f, value ? JNI_TRUE : JNI_FALSE);
        check("setFlag");
        env_->DeleteLocalRef(f);
    }
    // The host reports the end of a video, through the exported call-back.
    void finishVideo(bool watched) {
        // The cases read the receivers' results straight after this call, so the whole trip
        // through Java and back into the native call-back has to be over when it returns.
        jmethodID m = env_->GetStaticMethodID(cls_, "finishVideo", "(Z)V");
        env_->CallStaticVoidMethod(cls_, m, watched ? JNI_TRUE : JNI_FALSE);
        check("finishVideo");
    }
    // Looks without clearing, so an exception the library left behind is still there to be
    // reported. The hooks clear their own in check().
    bool exceptionPending() { return env_->ExceptionCheck(); }

private:
    void callVoid(const char* name, const char* sig) {
        env_->CallStaticVoidMethod(cls_, env_->GetStaticMethodID(cls_, name, sig));
        check(name);
    }
    // A test hook that threw is a broken test, not a case: report and clear it.
    bool check(const char* what) {
        if (!env_->ExceptionCheck()) return true;
        env_->ExceptionDescribe();
        // Few JNI functions may be called while an exception is pending, and one left here would
        // also make TearDown blame the library for it.
        env_->ExceptionClear();
        ADD_FAILURE() << "stand-in hook " << what << " threw";
        return false;
    }
    JNIEnv* env_;
    jclass cls_ = nullptr;
};

// ASCII text as the hex code points the stand-in's setText takes.
std::string hexOf(const char* ascii) {
    std::string out;
    char buf[8];
    for (const char* p = ascii; *p; ++p) {
        // The separator is written before every code but the first, so "EN" becomes "45 4e". The
        // cast keeps %x to at most two digits, so a space, two digits and the terminator fit in
        // buf.
        snprintf(buf, sizeof buf, "%s%x", out.empty() ? "" : " ", static_cast<unsigned char>(*p));
        out += buf;
    }
    return out;
}

struct Receiver : VideoReceiver {
    std::vector<bool> results;
    std::function<void()> onResult;
    void onRestoreFinished(bool watched) override {
        results.push_back(watched);
        if (onResult) onResult();
    }
};

// Google Test builds a new fixture for each case, so host_, log_ and both receivers start fresh,
// while the singletons and the Java class carry over from the case before.
class JvmBridge : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_.ok()) << "stand-in host class " << kHost << " not found";
        // The cases mean something only if calls really go through JNI, so another backend ends
        // the case here.
        ASSERT_STREQ(engine::HostCall::backend().name(), "jni");
        engine::setHostClassName(kHost);
        host_.reset();
        LinkSettings::reset();
    }
    void TearDown() override {
        // The receivers are members of this fixture and die with it, while the bridge singleton
        // lives on. Forgetting both keeps it from holding a pointer to a destroyed receiver when
        // the next case runs.
        for (Receiver* r : {&first_, &second_})
            ControllerBridage::getInstance()->forgetVideoReceiver(r);
        engine::setHostClassName("");
        EXPECT_FALSE(host_.exceptionPending());
    }
    using Calls = std::vector<std::string>;
    using Lines = std::vector<std::string>;

    StandIn host_;
    LogCapture log_;
    Receiver first_, second_;
};

ControllerBridage* bridge() { return ControllerBridage::getInstance(); }
LocalUtil* local() { return LocalUtil::getInstance(); }

// One row of the host-activity table.
struct Row {
    const char* op;
    std::function<void()> call;
    const char* found;
    const char* missing;
    const char* record;  // what the stand-in host records
};

// Log texts are compared exactly, odd spellings included. requestRewardedVideo and isVideoReady
// share both of their log lines, so only the recorded call tells them apart. Text arguments are
// recorded as hex code points in brackets: "EN" appears as [45 4e].
std::vector<Row> tableRows() {
    return {
        {"showAd", [] { bridge()->showAd(); }, "jni:chunzaibannerShow", "jni:meiyoubannerShow",
         "bannerShow"},
        {"hideAd", [] { bridge()->hideAd(); }, "jni:chunzaibannerHide", "jni:meiyoubannerHide",
         "bannerHide"},
        {"showinterstitial", [] { bridge()->showinterstitial(); }, "jni:chunzai", "jni:meiyou",
         "showIntstart"},
        {"requestRewardedVideo", [] { bridge()->requestRewardedVideo(); },
         "jni:loadRewardedVideoAd", "jni:meiyouloadRewardedVideoAd", "loadRewardedVideoAd"},
        {"isVideoReady", [] { bridge()->isVideoReady(); }, "jni:loadRewardedVideoAd",
         "jni:meiyouloadRewardedVideoAd", "isVideoReady"},
        {"showVideo", [] { bridge()->showVideo(nullptr, nullptr); }, "jni:showVideo",
         "jni:meiyoushowVideo", "showVideo"},
        {"fengxiang", [] { bridge()->fengxiang(); }, "jni:fengxiang", "jni:meiyouloadfengxiang",
         "fengxiang"},
        {"geturl", [] { bridge()->geturl("gamereview"); }, "jni:geturl", "jni:meiyougeturl",
         "mygameurl:[67 61 6d 65 72 65 76 69 65 77]"},
        {"getCurrentLanguage", [] { local()->getCurrentLanguage(); }, "jni:chunzaigetyuyan",
         "jni:meiyougetgetyuyan", "getyuyan"},
        {"getIsTaiwanChinese", [] { local()->getIsTaiwanChinese(); }, "jni:chunzaiIsTaiwanChines",
         "jni:meiyougetIsTaiwanChinese", "getisfantChinese"},
        {"setCurrentLanguage", [] { local()->setCurrentLanguage("EN"); }, "jni:chunzaisetyuyan",
         "jni:meiyousetyuyan", "setyuyan:[45 4e]"},
    };
}

TEST_F(JvmBridge, EveryHostMethodFoundIsCalledOnceWithItsFoundLine) {
    for (const Row& row : tableRows()) {
        row.call();
        // Comparing with a one-element list fails on an extra "jni:" line as well as on a missing
        // one.
        EXPECT_EQ(log_.take("jni:"), Lines{row.found}) << row.op;
        EXPECT_EQ(host_.takeCalls(), Calls{row.record}) << row.op;
    }
}

TEST_F(JvmBridge, MissingMethodsLogTheirLineAndCallNothing) {
    // A class without the methods (some present with the wrong shape), and no class at all.
    for (const char* cls : {kBare, kNowhere}) {
        // The new name has to take effect on the very next call. A class or method ID still in use
        // from the previous host would make the rows log their found line.
        engine::setHostClassName(cls);
        for (const Row& row : tableRows()) {
            row.call();
            EXPECT_EQ(log_.take("jni:"), Lines{row.missing}) << row.op << " on " << cls;
        }
        EXPECT_EQ(host_.takeCalls(), Calls{}) << cls;
    }
}

TEST_F(JvmBridge, AnswersComeFromTheHostAndFallBackWhenItIsMissing) {
    const LinkSettings links = LinkSettings::builtIn();
    // Both values are tried so that a fixed answer, or the false used as fallback, cannot pass for
    // the host's own.
    for (bool answer : {true, false}) {
        host_.setFlag("videoReady", answer);
        host_.setFlag("traditional", answer);
        EXPECT_EQ(bridge()->isVideoReady(), answer);
        EXPECT_EQ(local()->getIsTaiwanChinese(), answer);
    }
    host_.setText("language", hexOf("ja_JP").c_str());
    EXPECT_EQ(local()->getCurrentLanguage(), "ja_JP");
    host_.setText("url", hexOf("https://x.org").c_str());
    EXPECT_EQ(bridge()->geturl("gamereview"), "https://x.org");
    EXPECT_EQ(bridge()->geturl("moreurl"), "https://x.org");

    engine::setHostClassName(kBare);
    host_.setFlag("videoReady", true);
    host_.setFlag("traditional", true);
    EXPECT_FALSE(bridge()->isVideoReady());
    EXPECT_FALSE(local()->getIsTaiwanChinese());
    EXPECT_EQ(local()->getCurrentLanguage(), "");
    EXPECT_EQ(bridge()->geturl("gamereview"), links.reviewUrl);
    EXPECT_EQ(bridge()->geturl("moreurl"), links.moreUrl);
    // A name that is neither "gamereview" nor "moreurl" gets the same fallback as "moreurl".
    EXPECT_EQ(bridge()->geturl("anything"), links.moreUrl);
}

TEST_F(JvmBridge, TextSurvivesBothWaysOutsideTheBasicPlane) {
    // 中文 日本語 かな 😀 👍🏽
    const char* hex = "4e2d 6587 20 65e5 672c 8a9e 20 304b 306a 20 1f600 20 1f44d 1f3fd";
    // The same text as hex, in standard UTF-8. U+1F600 is the four bytes F0 9F 98 80 here but a
    // surrogate pair in a Java string, which modified UTF-8 would spell in six bytes, so plain
    // NewStringUTF and GetStringUTFChars could not carry it.
    const std::string utf8 =
        "\xE4\xB8\xAD\xE6\x96\x87 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x81\x8B\xE3\x81\xAA "
        "\xF0\x9F\x98\x80 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    host_.setText("language", hex);
    EXPECT_EQ(local()->getCurrentLanguage(), utf8);
    host_.setText("url", hex);
    EXPECT_EQ(bridge()->geturl("moreurl"), utf8);
    // Drops the records of the two reads above, so that the next take holds just the two calls
    // that send text.
    host_.takeCalls();

    local()->setCurrentLanguage(utf8);
    bridge()->geturl(utf8);
    EXPECT_EQ(host_.takeCalls(), (Calls{std::string("setyuyan:[") + hex + "]",
                                        std::string("mygameurl:[") + hex + "]"}));

    // Bytes that are not UTF-8 arrive as U+FFFD, and say so in the log.
    local()->setCurrentLanguage("J\xFF\xE6\x97");
    // J is 4a. FF can never begin a UTF-8 sequence and gives one fffd. E6 97 is a three-byte
    // sequence cut short and gives one fffd for both bytes, not one each.
    EXPECT_EQ(host_.takeCalls(), Calls{"setyuyan:[4a fffd fffd]"});
    EXPECT_TRUE(log_.contains("invalid UTF-8 in an argument of setyuyan")) << log_.all();
}

TEST_F(JvmBridge, AThrowingHostMethodIsClearedLoggedAndFallsBack) {
    const LinkSettings links = LinkSettings::builtIn();
    struct Case {
        const char* method;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"bannerShow", [] { bridge()->showAd(); }},
        {"isVideoReady", [] { EXPECT_FALSE(bridge()->isVideoReady()); }},
        {"mygameurl", [&] { EXPECT_EQ(bridge()->geturl("gamereview"), links.reviewUrl); }},
        {"getyuyan", [] { EXPECT_EQ(local()->getCurrentLanguage(), ""); }},
        {"getisfantChinese", [] { EXPECT_FALSE(local()->getIsTaiwanChinese()); }},
        {"setyuyan", [] { local()->setCurrentLanguage("TW"); }},
    };
    // Every answer set here differs from its fallback, so a check that sees the fallback proves
    // that the host's value was not used.
    host_.setFlag("videoReady", true);
    host_.setFlag("traditional", true);
    host_.setText("language", hexOf("zh").c_str());
    host_.setText("url", hexOf("https://x.org").c_str());
    for (const Case& c : cases) {
        host_.setText("throwFrom", hexOf(c.method).c_str());
        c.check();
        // Read before the next hook runs, because the library itself must have cleared the
        // exception by the time its call returns.
        EXPECT_FALSE(host_.exceptionPending()) << c.method;
        EXPECT_TRUE(log_.contains(
            std::string("host: ") + c.method +
            " threw java.lang.IllegalStateException: stand-in host: " + c.method + " fails"))
            << log_.all();
    }
    // The host is usable again at once.
    host_.setText("throwFrom", "");
    host_.takeCalls();
    EXPECT_TRUE(bridge()->isVideoReady());
    EXPECT_EQ(host_.takeCalls(), Calls{"isVideoReady"});
}

TEST_F(JvmBridge, NullTextAnswersTakeTheFallback) {
    host_.setText("language", nullptr);
    host_.setText("url", nullptr);
    EXPECT_EQ(local()->getCurrentLanguage(), "");
    EXPECT_EQ(bridge()->geturl("gamereview"), LinkSettings::builtIn().reviewUrl);
    EXPECT_TRUE(log_.contains("host: mygameurl returned null")) << log_.all();
}

TEST_F(JvmBridge, VideoResultReachesTheReceiverThroughTheExportedCallBack) {
    bridge()->showVideo(nullptr, &first_);
    host_.finishVideo(true);
    host_.finishVideo(false);
    // One showVideo is followed by two results and both arrive, so delivering a result does not
    // drop the receiver. It stays until another video replaces it or it is forgotten.
    EXPECT_EQ(first_.results, (std::vector<bool>{true, false}));

    // A later video goes to the pop-up that started it.
    bridge()->showVideo(nullptr, &second_);
    host_.finishVideo(true);
    EXPECT_EQ(first_.results.size(), 2u);
    EXPECT_EQ(second_.results, std::vector<bool>{true});

    // Once forgotten (its pop-up closed), a result is ignored.
    bridge()->forgetVideoReceiver(&second_);
    host_.finishVideo(true);
    EXPECT_EQ(second_.results.size(), 1u);
    EXPECT_TRUE(log_.contains("showVediofinish:1 with no pop-up waiting; ignored")) << log_.all();
    EXPECT_EQ(and_Gametanc, nullptr);
}

TEST_F(JvmBridge, NoReceiverIsRecordedUnlessTheHostPlayedTheVideo) {
    // The bare class cannot play the video, so first_ must not be kept, and a result arriving
    // later finds nobody waiting.
    engine::setHostClassName(kBare);
    bridge()->showVideo(nullptr, &first_);
    engine::setHostClassName(kHost);
    host_.finishVideo(true);
    EXPECT_TRUE(first_.results.empty());

    // Here the method exists but throws. The receiver may be recorded only once the host call has
    // returned normally, otherwise the result sent below would reach first_.
    host_.setText("throwFrom", hexOf("showVideo").c_str());
    bridge()->showVideo(nullptr, &first_);
    host_.setText("throwFrom", "");
    host_.finishVideo(true);
    EXPECT_TRUE(first_.results.empty());
}

TEST_F(JvmBridge, ACallBackFromInsideShowVideoIsIgnored) {
    // Puts first_ in place as the earlier receiver, so that a result wrongly routed to it during
    // the next showVideo would show up.
    bridge()->showVideo(nullptr, &first_);
    host_.setFlag("finishInsideShowVideo", true);
    bridge()->showVideo(nullptr, &second_);  // the host calls back before returning
    EXPECT_TRUE(first_.results.empty());     // the old receiver is not told
    EXPECT_TRUE(second_.results.empty());
    EXPECT_TRUE(log_.contains("arrived inside showVideo; ignored")) << log_.all();
    host_.finishVideo(false);  // the proper call-back, later
    // Exactly one entry: ignoring the early call-back neither stops second_ from being recorded
    // nor saves that early result for later.
    EXPECT_EQ(second_.results, std::vector<bool>{false});
}

TEST_F(JvmBridge, AThreadTheJvmDidNotStartIsAttachedAndFindsTheAppClasses) {
    // The test classes live in their own class loader (see Boot.java), as on
    // the phone, so this thread reaches the host only through the kept loader.
    host_.setText("language", hexOf("zh_CN").c_str());
    std::string language;
    std::thread worker([&] {
        bridge()->showAd();
        language = local()->getCurrentLanguage();
    });
    // The join orders the worker's write to language before the read below, so no lock is needed.
    // It also ensures both host calls are finished before the log and the record are compared.
    worker.join();
    EXPECT_EQ(language, "zh_CN");
    EXPECT_EQ(log_.take("jni:"), (Lines{"jni:chunzaibannerShow", "jni:chunzaigetyuyan"}));
    EXPECT_EQ(host_.takeCalls(), (Calls{"bannerShow", "getyuyan"}));
}

TEST_F(JvmBridge, OpenUrlGoesToTheHostOnlyForWebLinks) {
    EXPECT_TRUE(engine::openURL("https://example.org/\xF0\x9F\x98\x80"));
    // With the host now answering false, the http link shows that openURL passes on the host's own
    // result. The intent link after it also gives false, but without reaching the host, which is
    // why only two calls are recorded below.
    host_.setFlag("urlOpened", false);
    EXPECT_FALSE(engine::openURL("http://example.org"));
    EXPECT_FALSE(engine::openURL("intent://example.org"));
    EXPECT_EQ(host_.takeCalls(),
              (Calls{"openURL:[68 74 74 70 73 3a 2f 2f 65 78 61 6d 70 6c 65 2e 6f 72 67 2f 1f600]",
                     "openURL:[68 74 74 70 3a 2f 2f 65 78 61 6d 70 6c 65 2e 6f 72 67]"}));
    engine::setHostClassName(kBare);
    // An allowed link still fails when the host class lacks the method, and the log line tells
    // this apart from a refused scheme.
    EXPECT_FALSE(engine::openURL("https://example.org"));
    EXPECT_TRUE(log_.contains("the host has no openURL")) << log_.all();
}

}  // namespace

// The native entry JvmBridgeMain calls: runs the cases above, returns the exit code.
extern "C" JNIEXPORT jint JNICALL Java_JvmBridgeMain_runTests(JNIEnv* env, jclass,
                                                              jobjectArray args) {
    // The first entry stands where a program name would be, since InitGoogleTest reads its options
    // from argv[1] onwards.
    std::vector<std::string> storage{"jvm_bridge_test"};
    jsize n = args ? env->GetArrayLength(args) : 0;
    for (jsize i = 0; i < n; ++i) {
        auto s = static_cast<jstring>(env->GetObjectArrayElement(args, i));
        const char* chars = env->GetStringUTFChars(s, nullptr);
        storage.emplace_back(chars);
        env->ReleaseStringUTFChars(s, chars);
        // Local references otherwise last until this native method returns, so releasing each one
        // keeps a long argument list from piling them up.
        env->DeleteLocalRef(s);
    }
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    // These pointers lead into the strings held by storage, so storage must not grow or change
    // from here on. Short strings can live inside the string object itself and would move with it.
    for (auto& s : storage) argv.push_back(s.data());
    // The closing null follows the usual argv convention and is not counted in argc: two Java
    // arguments give three strings, four pointers and an argc of 3.
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    ::testing::InitGoogleTest(&argc, argv.data());
    // Checked before any fixture exists, because StandIn needs an env as soon as it is built. A
    // missing VM thus ends in one clear message and a failing exit code.
    if (!engine::jni::javaVM()) {
        fprintf(stderr, "JNI_OnLoad did not keep the JavaVM\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
