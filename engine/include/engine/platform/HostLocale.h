// How the desktop host reads the device language from the process locale.
//
// The locale name comes from LC_ALL, then LC_MESSAGES, then LANG (an empty
// variable counts as unset, as POSIX has it). "ja_JP.UTF-8" is reported as
// "ja_JP": the first two characters are the ISO 639-1 code, as the host
// method "getyuyan" promises. "C", "POSIX", an unset locale and names whose
// language is not a two-letter code are reported as "" (unknown language).
#pragma once

#include <string>
#include <string_view>

namespace engine {

struct HostLocale {
    std::string language;             // "ja_JP", "zh_Hant_TW", "en", or "" when unknown
    bool traditionalChinese = false;  // zh_TW, zh_HK, zh_MO and any zh_Hant form
};

// Reads one locale name (POSIX "ll_CC.codeset@modifier" or BCP 47 "ll-Script-CC").
HostLocale describeLocale(std::string_view localeName);

// The locale name the environment selects for messages, or "" when none is set.
std::string desktopLocaleName();

}  // namespace engine
