// The open-URL service: hands a web link to the platform (the system's URL
// opener on the desktop, the host activity's "openURL" on the phone).
//
// Only http://, https:// and market:// (the phone's app store) links with a
// host part and no spaces or control characters are passed on; anything else
// (file:, content:, intent:, javascript:, ...) is logged and refused.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Opens the link. Returns whether it was handed on (not whether a browser
// showed it); false with a log line naming the link and the reason otherwise.
bool openURL(std::string_view url);

// The check openURL applies. On refusal `why` (if given) says what is wrong.
bool isOpenableURL(std::string_view url, std::string* why = nullptr);

// The desktop opener program (default "xdg-open"); searched on PATH unless it
// contains a slash. The link is always its single argument, never a shell line.
void setDesktopURLOpener(std::string program);

}  // namespace engine
