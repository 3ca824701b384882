// UTF-8 <-> UTF-16 for text crossing into Java. JNI's own "UTF" functions use
// modified UTF-8, which mangles characters outside the Basic Multilingual
// Plane (emoji), so host text goes through real UTF-16 instead.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Invalid sequences (stray or truncated bytes, overlong forms, encoded
// surrogates, values past U+10FFFF) become U+FFFD; `replaced` tells whether any did.
std::u16string utf8ToUtf16(std::string_view s, bool* replaced = nullptr);

// Unpaired surrogates become U+FFFD; `replaced` tells whether any did.
std::string utf16ToUtf8(std::u16string_view s, bool* replaced = nullptr);

}  // namespace engine
