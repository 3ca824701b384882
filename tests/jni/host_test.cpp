// The host-call layer without a JVM: the desktop host's locale answers, the
// open-URL guard and desktop opener, text conversion, signature checks and
// the host class setting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/platform/HostBackend.h"
#include "engine/platform/HostCall.h"
#include "engine/platform/HostLocale.h"
#include "engine/platform/HostText.h"
#include "engine/platform/HostUrl.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

using testsupport::LogCapture;

// Sets environment variables for a test and puts the old values back.
class EnvGuard {
public:
    // A null value removes the variable, while "" leaves it set but empty; the locale tests need
    // both states. The old value is remembered before the change.
    void set(const char* name, const char* value) {
        remember(name);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Runs on an early return from a failed ASSERT too. Each name is in the list once, so the
    // order of restoring does not matter.
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    // Keeps the value from before the first change only. The host class test sets one variable to
    // null, then to "com/example/Other", then to a bad path; if each call were recorded, the last
    // entry restored would be "com/example/Other" instead of the value the process started with.
    void remember(const char* name) {
        for (auto& s : saved_)
            if (s.first == name) return;
        const char* v = std::getenv(name);
        // The text is copied because a later setenv may invalidate the pointer getenv returned.
        // nullopt marks a variable that was not set, which the destructor must unset again rather
        // than set to "".
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

// --- Locale -----------------------------------------------------------------

TEST(DesktopLocale, NamesMapToLanguageTextAndTraditionalFlag) {
    // The rows pin these rules: an encoding after '.' or a modifier after '@' is dropped, '-'
    // becomes '_', and letter case is normalised, so "zh-Hant-TW" gives "zh_Hant_TW" and "EN_us"
    // gives "en_US". The flag is set for Chinese with region TW, HK or MO or with script Hant, and
    // a named script outranks the region, so "zh-Hans-HK" stays false.
    struct Case {
        const char* locale;
        // Empty when the name has no usable language: C, POSIX, an empty name, or a first part
        // that is not exactly two letters.
        const char* language;
        bool traditional;
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", "ja_JP", false},
        {"zh_TW", "zh_TW", true},
        {"zh_TW.UTF-8", "zh_TW", true},
        {"zh_HK.Big5-HKSCS", "zh_HK", true},
        {"zh_MO", "zh_MO", true},
        {"zh_CN.UTF-8", "zh_CN", false},
        {"zh_SG", "zh_SG", false},
        {"zh-Hant-TW", "zh_Hant_TW", true},
        {"zh_Hant", "zh_Hant", true},
        {"zh-Hans-HK", "zh_Hans_HK", false},  // simplified script named outright
        {"en_US.UTF-8", "en_US", false},
        {"EN_us", "en_US", false},
        {"en", "en", false},
        {"sr_RS@latin", "sr_RS", false},
        {"es_419", "es_419", false},
        {"de_DE.ISO-8859-1", "de_DE", false},
        {"C", "", false},
        {"POSIX", "", false},
        {"C.UTF-8", "", false},
        {"", "", false},
        {"jam_JM", "", false},  // no two-letter code; its first two letters would read "ja"
        {"1x_YY", "", false},
        {"_TW", "", false},
    };
    for (const Case& c : cases) {
        HostLocale loc = describeLocale(c.locale);
        EXPECT_EQ(loc.language, c.language) << c.locale;
        EXPECT_EQ(loc.traditionalChinese, c.traditional) << c.locale;
    }
}

TEST(DesktopLocale, VariablesAreReadInPosixOrderAndEmptyMeansUnset) {
    // Null means the variable is unset and "" that it is set but empty; both are passed over. The
    // first of LC_ALL, LC_MESSAGES and LANG with any text decides the language and the flag
    // together, without falling through when that text names no language.
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        bool traditional;
    };
    const Case cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", "ja_JP", false},
        {nullptr, nullptr, "zh_TW.UTF-8", "zh_TW", true},
        {nullptr, nullptr, "zh_HK.UTF-8", "zh_HK", true},
        {nullptr, nullptr, "zh_CN.UTF-8", "zh_CN", false},
        {nullptr, nullptr, "en_US.UTF-8", "en_US", false},
        {nullptr, nullptr, "C", "", false},
        {nullptr, nullptr, "", "", false},
        {nullptr, nullptr, nullptr, "", false},
        {"zh_TW.UTF-8", nullptr, "ja_JP.UTF-8", "zh_TW", true},   // LC_ALL overrides LANG
        {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", "", false},           // even when it is C
        {nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", "en_GB", false},  // LC_MESSAGES before LANG
        {"", "", "zh_HK", "zh_HK", true},                         // empty ones are skipped
    };
    LogCapture log;
    for (const Case& c : cases) {
        // Made anew for each row, so the process gets its own environment back before the next row
        // is applied.
        EnvGuard env;
        // All three are written or cleared in every row, since one left alone would let the locale
        // of the machine running the test decide the answer.
        env.set("LC_ALL", c.lcAll);
        env.set("LC_MESSAGES", c.lcMessages);
        env.set("LANG", c.lang);
        // Adding a null char pointer to a std::string is undefined behaviour, so an unset variable
        // is spelled out for the failure message.
        std::string where = std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "(unset)") +
                            " LC_MESSAGES=" + (c.lcMessages ? c.lcMessages : "(unset)") +
                            " LANG=" + (c.lang ? c.lang : "(unset)");
        // Through the call layer, as the game asks.
        EXPECT_EQ(HostCall::callString("getyuyan"), std::optional<std::string>(c.language))
            << where;
        // Compared as an optional, so a host that answers false is told apart from a call that got
        // no answer.
        EXPECT_EQ(HostCall::callBool("getisfantChinese"), std::optional<bool>(c.traditional))
            << where;
    }
}

TEST(DesktopLocale, AnUnknownLanguageIsReportedEmptyWithALogLine) {
    EnvGuard env;
    // LC_ALL comes first in the order, so the other two need no setting here.
    env.set("LC_ALL", "jam_JM.UTF-8");
    LogCapture log;
    // An optional holding "" and not nullopt: the host did answer, it just knows no language.
    // Cutting the name to two letters would have answered "ja", Japanese.
    EXPECT_EQ(HostCall::callString("getyuyan"), std::optional<std::string>(""));
    EXPECT_TRUE(log.contains("locale \"jam_JM.UTF-8\" names no two-letter language")) << log.all();
}

TEST(DesktopHost, HasOnlyTheLanguageMethodsWithTheirExactSignatures) {
    HostBackend& desktop = desktopHostBackend();
    EXPECT_TRUE(desktop.hasStaticMethod("getyuyan", "()Ljava/lang/String;"));
    EXPECT_TRUE(desktop.hasStaticMethod("getisfantChinese", "()Z"));
    EXPECT_TRUE(desktop.hasStaticMethod("setyuyan", "(Ljava/lang/String;)V"));
    // Known names with another result type or parameter list: a method is found by name and
    // signature together.
    EXPECT_FALSE(desktop.hasStaticMethod("getyuyan", "()Z"));
    EXPECT_FALSE(desktop.hasStaticMethod("setyuyan", "()V"));
    for (const char* ad : {"bannerShow", "bannerHide", "showIntstart", "loadRewardedVideoAd",
                           "showVideo", "fengxiang"})
        EXPECT_FALSE(desktop.hasStaticMethod(ad, "()V")) << ad;
    EXPECT_FALSE(desktop.hasStaticMethod("isVideoReady", "()Z"));
    EXPECT_FALSE(desktop.hasStaticMethod("mygameurl", "(Ljava/lang/String;)Ljava/lang/String;"));

    // Without a JavaVM the desktop host is the active one.
    EXPECT_STREQ(HostCall::backend().name(), "desktop");
    // For a void call the returned bool is the only sign of whether the host took it: false here
    // for a method the desktop lacks, true below for one it has.
    EXPECT_FALSE(HostCall::callVoid("bannerShow"));
    LogCapture log;
    EXPECT_TRUE(HostCall::callVoid("setyuyan", "(Ljava/lang/String;)V", {"JP"}));
    EXPECT_TRUE(log.contains("desktop host: language set to JP")) << log.all();
}

// --- Call layer ---------------------------------------------------------------

TEST(HostSignature, ReadsTheSupportedSubsetOnly) {
    // The signatures are in JNI form: parameter types in brackets, then the result. Here a String,
    // Z (boolean) and I (int) go in and a String comes out, which gives Text, Bool, Int and the
    // result Text.
    auto s = parseHostSignature("(Ljava/lang/String;ZI)Ljava/lang/String;");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->params, (std::vector<HostType>{HostType::Text, HostType::Bool, HostType::Int}));
    EXPECT_EQ(s->result, HostType::Text);
    ASSERT_TRUE(parseHostSignature("()V"));
    EXPECT_TRUE(parseHostSignature("()V")->params.empty());
    EXPECT_EQ(parseHostSignature("()Z")->result, HostType::Bool);

    // Some of these are broken, such as a missing bracket, a class name without its ';', void as a
    // parameter or text after the result. Others are proper JNI but outside the subset: J (long),
    // arrays and classes other than String.
    for (const char* bad : {"", "V", "()", "(V)V", "()VV", "(J)V", "()Ljava/lang/Object;",
                            "(Ljava/lang/String)V", "(Ljava/lang/String;", "(Z", "()[Z"})
        EXPECT_FALSE(parseHostSignature(bad)) << bad;
}

TEST(HostSignature, CallsThatDisagreeWithTheirSignatureAreRefusedBeforeTheHost) {
    // A backend that fails the test if it is reached.
    struct Unreachable : HostBackend {
        const char* name() const override { return "unreachable"; }
        // Claims every method, so a refusal in this test cannot be put down to the method being
        // absent.
        bool hasStaticMethod(std::string_view, std::string_view) override { return true; }
        std::optional<HostValue> callStatic(std::string_view, std::string_view,
                                            const HostSignature&,
                                            std::span<const HostArg>) override {
            // Records a failure without stopping the test, so the checks that follow still run and
            // the backend is still taken out at the end.
            ADD_FAILURE() << "backend called";
            return std::nullopt;
        }
        bool openURL(const std::string&) override { return false; }
    } unreachable;
    // The call layer now points at a local object, so it has to be reset before the test returns.
    // That is why only EXPECTs are used until then: a failed ASSERT would return at once and leave
    // the pointer dangling.
    HostCall::setBackend(&unreachable);
    LogCapture log;
    EXPECT_FALSE(HostCall::callBool("getyuyan", "()Ljava/lang/String;"));
    EXPECT_TRUE(log.contains("returns String, called for boolean")) << log.all();
    // Three ways to disagree with one String parameter: no argument, an argument of another type,
    // and one too many.
    EXPECT_FALSE(HostCall::callVoid("setyuyan", "(Ljava/lang/String;)V"));
    EXPECT_FALSE(HostCall::callVoid("setyuyan", "(Ljava/lang/String;)V", {true}));
    EXPECT_FALSE(HostCall::callVoid("setyuyan", "(Ljava/lang/String;)V", {"a", "b"}));
    EXPECT_TRUE(log.contains("arguments of setyuyan do not match")) << log.all();
    // Refused while the signature is read, so whether the argument would fit is never the
    // question.
    EXPECT_FALSE(HostCall::callVoid("x", "(J)V", {int32_t{1}}));
    EXPECT_TRUE(log.contains("unsupported signature (J)V")) << log.all();
    HostCall::setBackend(nullptr);
}

TEST(HostSignature, AnAnswerOfTheWrongTypeCountsAsNone) {
    // Has every method and answers each call with the boolean true, whatever the signature
    // promised.
    struct Liar : HostBackend {
        const char* name() const override { return "liar"; }
        bool hasStaticMethod(std::string_view, std::string_view) override { return true; }
        std::optional<HostValue> callStatic(std::string_view, std::string_view,
                                            const HostSignature&,
                                            std::span<const HostArg>) override {
            HostValue v;
            v.type = HostType::Bool;
            v.boolValue = true;
            return v;
        }
        bool openURL(const std::string&) override { return false; }
    } liar;
    HostCall::setBackend(&liar);
    LogCapture log;
    // The boolean is not turned into text; the caller gets the same nullopt as for no answer. The
    // next call, which does want a boolean, takes the same reply, so it is the type that is
    // refused and not the backend.
    EXPECT_EQ(HostCall::callString("getyuyan"), std::nullopt);
    EXPECT_EQ(HostCall::callBool("getisfantChinese"), std::optional<bool>(true));
    EXPECT_TRUE(log.contains("wrong type")) << log.all();
    HostCall::setBackend(nullptr);
}

TEST(HostClass, ChosenBySettingThenEnvironmentThenBuildDefault) {
    EnvGuard env;
    env.set("TENROOMS_HOST_CLASS", nullptr);
    // Clears a setting made earlier in the process. An empty name is accepted here as "no
    // setting", although isValidHostClassName refuses it as a name.
    ASSERT_TRUE(setHostClassName(""));
    EXPECT_EQ(hostClassName(), defaultHostClassName());

    // The name has been asked for once already, so this also shows that the variable is read at
    // each call and not kept from the first.
    env.set("TENROOMS_HOST_CLASS", "com/example/Other");
    EXPECT_EQ(hostClassName(), "com/example/Other");

    // The variable is still set at this point, so the setting is seen to win over it.
    EXPECT_TRUE(setHostClassName("org/example/Set$Inner"));
    EXPECT_EQ(hostClassName(), "org/example/Set$Inner");

    LogCapture log;
    EXPECT_FALSE(setHostClassName("org.example.Dotted"));
    EXPECT_EQ(hostClassName(), "org/example/Set$Inner");  // unchanged
    EXPECT_TRUE(log.contains("\"org.example.Dotted\" is not a class name")) << log.all();

    // The setting has to go first, or the variable below would not be looked at. A bad value there
    // is logged and passed over in favour of the build default.
    ASSERT_TRUE(setHostClassName(""));
    env.set("TENROOMS_HOST_CLASS", "../../etc/passwd");
    EXPECT_EQ(hostClassName(), defaultHostClassName());
    EXPECT_TRUE(log.contains("TENROOMS_HOST_CLASS=\"../../etc/passwd\" is not a class name"));
}

TEST(HostClass, NameRules) {
    // Names use the JNI form with slashes. Each part between slashes must be non-empty and must
    // not start with a digit; digits, '_' and '$' may follow, so "a_b/C$1" passes while "a/2b",
    // "a//b" and the dotted "a.b" do not.
    for (const char* ok : {"A", "a/b/C", "org/tenrooms/game/AppActivity", "a_b/C$1", "x/Y2"})
        EXPECT_TRUE(isValidHostClassName(ok)) << ok;
    for (const char* bad : {"", "/a", "a/", "a//b", "a.b", "1a/B", "a/2b", "a b", "a;b", "a/../b"})
        EXPECT_FALSE(isValidHostClassName(bad)) << bad;
}

// --- Text ---------------------------------------------------------------------

TEST(HostText, Utf8AndUtf16RoundTripOutsideTheBmp) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"CN", u"CN"},
        {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},                          // 中文
        {"\xE3\x81\xB2\xE3\x82\x89", u"\u3072\u3089"},                          // ひら
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},                                  // U+1F600
        {"a\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5z", u"a\xD83C\xDDEF\xD83C\xDDF5z"},  // flag JP
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},                                  // U+10FFFF
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        // Starts as true, so the check passes only if the conversion clears the flag itself; one
        // that merely left it alone on good input would be caught.
        bool replaced = true;
        EXPECT_EQ(utf8ToUtf16(c.utf8, &replaced), c.utf16) << c.utf8;
        EXPECT_FALSE(replaced);
        replaced = true;
        EXPECT_EQ(utf16ToUtf8(c.utf16, &replaced), c.utf8) << c.utf8;
        EXPECT_FALSE(replaced);
    }
}

TEST(HostText, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // One bad sequence gives one U+FFFD however many bytes it has: C0 AF, ED A0 80 and F4 90 80 80
    // each become a single one. A byte that can start no sequence is replaced by itself, and so is
    // a stray continuation byte, so F8 88 80 80 80 gives five. A good byte after a cut-off
    // sequence is kept, as the z after E4 B8 shows.
    const Case bad8[] = {
        {"\xFF", u"\uFFFD"},
        {"a\x80z", u"a\uFFFDz"},
        {"\xE4\xB8", u"\uFFFD"},          // truncated at the end
        {"\xE4\xB8z", u"\uFFFDz"},        // truncated before ASCII
        {"\xC0\xAF", u"\uFFFD"},          // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD"},      // an encoded surrogate (modified UTF-8 style)
        {"\xF4\x90\x80\x80", u"\uFFFD"},  // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : bad8) {
        bool replaced = false;
        EXPECT_EQ(utf8ToUtf16(c.utf8, &replaced), c.utf16);
        EXPECT_TRUE(replaced);
    }
    // U+FFFD in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    // Half pairs: a high surrogate alone, a low one alone, the two in the wrong order, which count
    // as two errors, and a high one followed by an ordinary letter, which survives.
    const std::pair<std::u16string, std::string> bad16[] = {
        {u"\xD83D", fffd},
        {u"\xDE00", fffd},
        {u"\xDE00\xD83D", fffd + fffd},
        {u"a\xD83Dz", "a" + fffd + "z"},
    };
    for (const auto& [in, out] : bad16) {
        bool replaced = false;
        EXPECT_EQ(utf16ToUtf8(in, &replaced), out);
        EXPECT_TRUE(replaced);
    }
}

// --- Open URL -------------------------------------------------------------------

TEST(OpenUrl, OnlyWebAndStoreLinksWithAHostPass) {
    // The scheme is matched without regard to case, and something must stand in the host place
    // after "//"; for a market link that is a word such as "details" or "search".
    for (const char* ok : {"https://example.org/x", "http://example.org", "HTTPS://Example.org/",
                           "https://example.org/?q=a&b=%20#frag", "https://[::1]:8080/",
                           "market://details?id=org.tenrooms.game", "MARKET://search?q=rooms"})
        EXPECT_TRUE(isOpenableURL(ok)) << ok;
    for (const char* bad : {"",
                            "example.org",
                            "ftp://example.org/",
                            "file:///etc/passwd",
                            "javascript:alert(1)",
                            "mailto:a@example.org",
                            "httpx://example.org",
                            "//example.org",
                            " https://example.org",
                            "-https://example.org",
                            "https://",
                            "http://",
                            "https:///path",
                            "https://?q",
                            "https://#x",
                            "https://exa mple.org",
                            "https://example.org/\n",
                            "https://a\tb",
                            "https://example.org/\x7F",
                            "content://media/external/1",
                            "intent://scan/#Intent;scheme=zxing;end",
                            "market:",
                            "market://",
                            "market://?id=x",
                            "market://details id=x",
                            "file:///sdcard/Download/x.apk"}) {
        // New for every link, so a reason left by the previous one cannot satisfy the check that
        // each refusal gives one.
        std::string why;
        EXPECT_FALSE(isOpenableURL(bad, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

// Runs the real opening path with a small shell script in place of a browser. The script leaves
// what it was given in argv.txt, and the tests read that file to learn what reached the opener, or
// that nothing did.
class DesktopOpener : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side out of each
        // other's directories.
        dir_ = fs::temp_directory_path() /
               ("tenrooms-opener-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        out_ = dir_ / "argv.txt";
    }
    void TearDown() override {
        // An empty name drops the opener set by the test, whose script is about to be deleted.
        setDesktopURLOpener("");
        fs::remove_all(dir_);
    }
    // A stand-in opener that writes its argument count and arguments, one a line.
    fs::path writeOpener(const std::string& name = "opener") {
        fs::path p = dir_ / name;
        // The script writes to a .tmp file and then renames it; a rename within one directory is
        // atomic, so waitForOutput cannot find a half-written argv.txt. The unnamed ofstream
        // closes at the end of the statement, which matters because Linux refuses to execute a
        // file still open for writing.
        std::ofstream(p) << "#!/bin/sh\n"
                         << "printf '%s\\n' \"$#\" \"$@\" > '" << out_.string() << ".tmp'\n"
                         << "mv '" << out_.string() << ".tmp' '" << out_.string() << "'\n";
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    // Waits for the opener (it runs on its own, detached from the game).
    std::string waitForOutput() {
        // Gives up after 1000 waits of 10 ms, about ten seconds. The file then fails to open and
        // the result is "", so the caller's comparison fails instead of the test hanging.
        for (int i = 0; i < 1000 && !fs::exists(out_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(out_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir_, out_;
};

TEST_F(DesktopOpener, PassesTheLinkAsOneArgumentNeverThroughAShell) {
    setDesktopURLOpener(writeOpener().string());
    // Full of characters a shell acts on: command substitution in two forms, ';', '|', '>' and
    // both quotes. ${IFS} stands for the blank in the touch command, since a real space would have
    // the link refused before it got to the opener.
    const std::string url = "https://example.org/?q=$(touch${IFS}pwned)&a=`id`;b|c>d'e\"f";
    LogCapture log;
    ASSERT_TRUE(openURL(url)) << log.all();
    // The leading 1 is the argument count; a link split into words would show a higher number.
    EXPECT_EQ(waitForOutput(), "1\n" + url + "\n");
    // Checked after the opener has finished. Both places are looked at because touch with a
    // relative name would write into whichever directory the command ran in.
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(DesktopOpener, FindsABareProgramNameOnPath) {
    writeOpener("tenrooms-test-opener");
    EnvGuard env;
    // The script's directory comes first so the bare name is found there; the system directories
    // stay because the script itself needs mv.
    env.set("PATH", (dir_.string() + ":/usr/bin:/bin").c_str());
    setDesktopURLOpener("tenrooms-test-opener");
    ASSERT_TRUE(openURL("http://example.org"));
    EXPECT_EQ(waitForOutput(), "1\nhttp://example.org\n");
}

TEST_F(DesktopOpener, RefusedLinksNeverReachTheOpener) {
    // A working opener is in place, so the refusals below can come only from the check of the
    // link.
    setDesktopURLOpener(writeOpener().string());
    LogCapture log;
    EXPECT_FALSE(openURL("file:///etc/passwd"));
    EXPECT_FALSE(openURL("https://example.org/\nsecond line"));
    EXPECT_TRUE(log.contains(
        "openURL: refused \"file:///etc/passwd\": only http://, https:// and market://"))
        << log.all();
    // The refused control character is not written into the log as such.
    EXPECT_TRUE(log.contains("\"https://example.org/\\nsecond line\"")) << log.all();
    EXPECT_FALSE(fs::exists(out_));  // refusal is decided before anything is started
}

TEST_F(DesktopOpener, AnOpenerThatCannotRunIsReportedNotClaimed) {
    LogCapture log;
    setDesktopURLOpener((dir_ / "absent").string());
    EXPECT_FALSE(openURL("https://example.org"));
    EXPECT_TRUE(log.contains("absent not found")) << log.all();

    fs::path plain = dir_ / "not-executable";
    // A fine script that lacks only the execute permission, so the mode alone makes the call fail.
    std::ofstream(plain) << "#!/bin/sh\n";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    setDesktopURLOpener(plain.string());
    EXPECT_FALSE(openURL("https://example.org"));

    // Executable, but exec itself fails: the failure comes back from the child.
    fs::path broken = dir_ / "broken";
    // The file exists and has the execute bit, so checks made beforehand pass; the kernel then
    // cannot find the interpreter named on the first line, and only the exec call itself reveals
    // that.
    std::ofstream(broken) << "#!/nonexistent/interpreter\n";
    fs::permissions(broken, fs::perms::owner_all);
    setDesktopURLOpener(broken.string());
    EXPECT_FALSE(openURL("https://example.org"));
    EXPECT_TRUE(log.contains("could not start")) << log.all();
}
