// The open-URL service: the link check, then the active host's opener.
#include <cctype>
#include <string>

#include "engine/base/Log.h"
#include "engine/platform/HostBackend.h"
#include "engine/platform/HostUrl.h"

namespace engine {
namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

bool isOpenableURL(std::string_view url, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    // The schemes of a store's and a browser's links; content:, file:,
    // intent: and javascript: links could reach into the phone instead.
    size_t rest = 0;
    if (startsWithNoCase(url, "https://"))
        rest = 8;
    else if (startsWithNoCase(url, "http://"))
        rest = 7;
    else if (startsWithNoCase(url, "market://"))
        rest = 9;
    else
        return refuse("only http://, https:// and market:// links are opened");
    for (char c : url) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return refuse("the link holds a space or a control character");
    }
    if (rest == url.size() || url[rest] == '/' || url[rest] == '?' || url[rest] == '#')
        return refuse("the link has no host");
    return true;
}

bool openURL(std::string_view url) {
    std::string why;
    if (!isOpenableURL(url, &why)) {
        logLine(LogLevel::Warn, "tenrooms", "openURL: refused \"%s\": %s", printable(url).c_str(),
                why.c_str());
        return false;
    }
    return HostCall::backend().openURL(std::string(url));
}

}  // namespace engine
