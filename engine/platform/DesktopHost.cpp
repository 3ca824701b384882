// The desktop host: answers the language methods from the process locale and
// opens links with the system's opener. Every other host method is absent, so
// the game's "missing" lines and fallbacks apply (no ads, no share sheet).
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/platform/HostBackend.h"
#include "engine/platform/HostLocale.h"
#include "engine/platform/HostUrl.h"

namespace engine {

// DesktopHostUrl.cpp
bool launchDesktopOpener(const std::string& url);

namespace {

constexpr const char* kTag = "tenrooms";

// ASCII only: locale names are ASCII, and the C library's classes follow the locale.
bool allLetters(std::string_view s) {
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    // The loop accepts an empty view without testing anything, so emptiness is refused here.
    return !s.empty();
}

bool allDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A host method is identified by name and signature together; a known name with a different
// signature does not match. The signatures are JNI descriptors: "()Z" takes nothing and returns a
// boolean.
struct Method {
    std::string_view name, sig;
};
constexpr Method kGetLanguage{"getyuyan", "()Ljava/lang/String;"};
constexpr Method kIsTraditional{"getisfantChinese", "()Z"};
constexpr Method kSetLanguage{"setyuyan", "(Ljava/lang/String;)V"};

bool is(const Method& m, std::string_view name, std::string_view sig) {
    return m.name == name && m.sig == sig;
}

// The locale the environment selects, read afresh (tests and users change it).
HostLocale currentLocale() {
    std::string name = desktopLocaleName();
    HostLocale loc = describeLocale(name);
    // An empty language is normal for an unset, C or POSIX locale, so those stay quiet. The name
    // still carries its codeset here, hence the prefix tests for the likes of "C.UTF-8". Something
    // like "fil_PH" does get logged.
    if (loc.language.empty() && !name.empty() && name != "C" && name != "POSIX" &&
        name.rfind("C.", 0) != 0 && name.rfind("POSIX.", 0) != 0) {
        logLine(LogLevel::Info, kTag,
                "desktop host: locale \"%s\" names no two-letter language; reporting none",
                printable(name).c_str());
    }
    return loc;
}

class DesktopHost final : public HostBackend {
public:
    const char* name() const override { return "desktop"; }

    // Keep this list in step with the branches of callStatic, which answers the same three
    // methods.
    bool hasStaticMethod(std::string_view name, std::string_view sig) override {
        return is(kGetLanguage, name, sig) || is(kIsTraditional, name, sig) ||
               is(kSetLanguage, name, sig);
    }

    std::optional<HostValue> callStatic(std::string_view name, std::string_view sig,
                                        const HostSignature&,
                                        std::span<const HostArg> args) override {
        HostValue v;
        if (is(kGetLanguage, name, sig)) {
            v.type = HostType::Text;
            v.text = currentLocale().language;
            return v;
        }
        if (is(kIsTraditional, name, sig)) {
            v.type = HostType::Bool;
            v.boolValue = currentLocale().traditionalChinese;
            return v;
        }
        // The setter only logs: the getters keep answering from the environment. It returns a
        // default HostValue, which the caller can tell apart from the nullopt of an unknown
        // method.
        if (is(kSetLanguage, name, sig)) {
            std::string code(args.empty() ? std::string_view() : args[0].text);
            logLine(LogLevel::Info, kTag, "desktop host: language set to %s", code.c_str());
            return v;
        }
        return std::nullopt;
    }

    bool openURL(const std::string& url) override { return launchDesktopOpener(url); }
};

}  // namespace

// Turns a locale name into a normalised language tag. "zh_hant_hk.UTF-8" loses its codeset, splits
// into "zh", "hant" and "hk", and gives "zh_Hant_HK" with traditionalChinese set. A name without a
// two-letter language returns the default HostLocale.
HostLocale describeLocale(std::string_view localeName) {
    HostLocale out;
    std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return out;

    // Split "ll_Script_CC" or "ll-Script-CC".
    std::vector<std::string_view> parts;
    size_t start = 0;
    // With <=, a trailing separator yields a last empty piece: "zh_" gives "zh" and "". The final
    // pass sets start to size + 1, which ends the loop. At least one piece is always pushed, so
    // parts[0] below exists.
    while (start <= name.size()) {
        size_t end = name.find_first_of("_-", start);
        if (end == std::string_view::npos) end = name.size();
        parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    if (parts[0].size() != 2 || !allLetters(parts[0])) return out;

    std::string lang = lower(parts[0]);
    std::string script, region;
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string_view p = parts[i];
        // A script counts only before a region, and the first of each wins. Pieces that fit
        // neither shape are skipped. Three digits also make a region, as in "es_419".
        if (script.empty() && region.empty() && p.size() == 4 && allLetters(p)) {
            script = upper(p.substr(0, 1)) + lower(p.substr(1));
        } else if (region.empty() &&
                   ((p.size() == 2 && allLetters(p)) || (p.size() == 3 && allDigits(p)))) {
            region = upper(p);
        }
    }
    out.language = lang;
    if (!script.empty()) out.language += "_" + script;
    if (!region.empty()) out.language += "_" + region;
    // An explicit script outranks the region: "zh_TW" is traditional, but "zh_Hans_HK" is not.
    out.traditionalChinese =
        lang == "zh" && (script == "Hant" ||
                         (script.empty() && (region == "TW" || region == "HK" || region == "MO")));
    return out;
}

std::string desktopLocaleName() {
    // POSIX precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG. A variable set to an
    // empty string counts as unset and the search moves on.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return "";
}

HostBackend& desktopHostBackend() {
    // Built on the first call and shared by every caller, who gets a reference and must not delete
    // it.
    static DesktopHost host;
    return host;
}

}  // namespace engine
