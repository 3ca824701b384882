// UTF-8 <-> UTF-16 for host text (see HostText.h for why not JNI's own).
#include "engine/platform/HostText.h"

namespace engine {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Each trailing byte carries six bits, and the top bits of the lead byte tell the length: 0x20AC
// takes the third branch and becomes E2 82 AC. There is no range check here, so callers pass at
// most 0x10FFFF and no surrogates.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Above 0xFFFF the value becomes two surrogates of ten bits each: 0x1F600 less 0x10000 is 0xF600,
// giving D83D DE00.
void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (cp >> 10));
        out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view s, bool* replaced) {
    std::u16string out;
    // Enough for any input: UTF-16 never needs more units than UTF-8 has bytes, replacements
    // included.
    out.reserve(s.size());
    bool bad = false;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t cp = 0;
        // The smallest value that needs this length; a lower result is an overlong form, such as
        // C0 80 for zero.
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
            min = 0x10000;
        }
        // Take continuation bytes while they come; a short sequence is one error.
        size_t k = 1;
        while (len && k < len && i + k < s.size() &&
               (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            ++k;
        }
        if (len == 0 || k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            appendUtf16(out, kReplacement);
            bad = true;
            // Only the bytes taken are skipped: in E2 82 41 the first two become one U+FFFD and 41
            // is then read as 'A'. A byte that cannot start a sequence advances by one.
            i += len == 0 ? 1 : k;
            continue;
        }
        appendUtf16(out, cp);
        i += len;
    }
    if (replaced) *replaced = bad;
    return out;
}

std::string utf16ToUtf8(std::u16string_view s, bool* replaced) {
    std::string out;
    // One unit takes at most three bytes; a surrogate pair makes four from two units.
    out.reserve(s.size() * 3);
    bool bad = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            // The low half is used up; read again, it would count as a lone surrogate.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, kReplacement);
            bad = true;
        } else {
            appendUtf8(out, u);
        }
    }
    if (replaced) *replaced = bad;
    return out;
}

}  // namespace engine
