/*
 * Holds one process-wide pair of store links, worked out on the first get() and then served
 * unchanged until set() or reset().
 */
#include "core/LinkSettings.h"

#include <cstdlib>
#include <optional>

#include "engine/base/Log.h"
#include "engine/platform/HostUrl.h"

namespace {

std::optional<LinkSettings>& current() {
    // Empty means not worked out yet, which is what makes get() read the environment.
    static std::optional<LinkSettings> links;
    return links;
}

// A link from the environment, or `fallback` when unset or not a link openURL takes.
std::string fromEnvironment(const char* var, const std::string& fallback) {
    const char* v = std::getenv(var);
    // A variable set to "" counts as unset and is passed over without a log line.
    if (!v || !*v) return fallback;
    std::string why;
    if (!engine::isOpenableURL(v, &why)) {
        engine::logLine(engine::LogLevel::Warn, "tenrooms", "%s ignored: %s", var, why.c_str());
        return fallback;
    }
    return v;
}

}  // namespace

LinkSettings LinkSettings::builtIn() {
    return {"https://play.google.com/store/apps/details?id=org.tenrooms.game",
            "https://play.google.com/store/apps/developer?id=Ten+Rooms+Games"};
}

const LinkSettings& LinkSettings::get() {
    if (!current()) {
        LinkSettings b = builtIn();
        current() = LinkSettings{fromEnvironment("TENROOMS_REVIEW_URL", b.reviewUrl),
                                 fromEnvironment("TENROOMS_MORE_URL", b.moreUrl)};
    }
    // The reference points into the shared value, so a later set() changes it and reset() ends its
    // life.
    return *current();
}

void LinkSettings::set(LinkSettings links) {
    LinkSettings b = builtIn();
    // Empty fields take the built-in link, not the environment's.
    if (links.reviewUrl.empty()) links.reviewUrl = b.reviewUrl;
    if (links.moreUrl.empty()) links.moreUrl = b.moreUrl;
    current() = std::move(links);
}

void LinkSettings::reset() { current().reset(); }
