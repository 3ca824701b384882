/*
 * Decodes, repairs, measures and encodes UTF-8. decodeChar() alone decides what is valid, and the
 * scanning functions rest on it, directly or through charLength(). Its 0 means no valid character
 * starts at that byte; the scanners then count the byte as a unit of its own and step over it,
 * which keeps their loops moving.
 */
#include "engine/base/Utf8.h"

namespace engine::utf8 {

// Goes by the lead byte's high bits only: 0xE2 gives 3. Continuation bytes and 0xF8 upwards also
// give 1, so for a byte of 0x80 or more, 1 means it cannot start a sequence.
size_t sequenceLength(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

// On failure *cp is left untouched, which decode() relies on.
size_t decodeChar(std::string_view s, size_t i, uint32_t* cp) {
    if (i >= s.size()) return 0;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t len = sequenceLength(c);
    // 0xC0 and 0xC1 could only begin overlong forms, and anything above 0xF4 would pass U+10FFFF.
    if (len == 1 || c == 0xC0 || c == 0xC1 || c > 0xF4) return 0;
    if (len > s.size() - i) return 0;
    // The mask keeps the lead byte's payload, and each later byte adds six bits: E2 82 AC goes
    // 0x2, 0x82, 0x20AC.
    uint32_t v = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        v = (v << 6) | (cc & 0x3F);
    }
    // Smallest value each length may carry. E0 80 AF would decode to 0x2F, below 0x800, and is
    // refused as overlong; surrogates are refused as well.
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return len;
}

size_t charLength(std::string_view s, size_t i) {
    uint32_t cp = 0;
    return decodeChar(s, i, &cp);
}

// Gives the longest length up to n that does not end inside a character. For "a" followed by E2 82
// AC and n = 3, the last two bytes are an unfinished sequence, so the result is 1.
size_t wholePrefixLength(std::string_view s, size_t n) {
    if (n > s.size()) n = s.size();
    const std::string_view head = s.substr(0, n);
    size_t i = 0;
    while (i < n) {
        size_t len = charLength(head, i);
        if (len == 0) {
            // Cut short by n (or by the end of s) is partial; anything else is a
            // stray byte, whole by itself since nothing can complete it.
            unsigned char c = static_cast<unsigned char>(s[i]);
            size_t want = sequenceLength(c);
            bool lead = want > 1 && c >= 0xC2 && c <= 0xF4;
            size_t have = 1;
            while (have < want && i + have < n &&
                   (static_cast<unsigned char>(s[i + have]) & 0xC0) == 0x80)
                ++have;
            if (lead && i + have == n && have < want) break;
            len = 1;
        }
        i += len;
    }
    return i;
}

std::string sanitize(std::string_view s, size_t* replaced) {
    std::string out;
    out.reserve(s.size());
    size_t bad = 0;
    for (size_t i = 0; i < s.size();) {
        size_t len = charLength(s, i);
        if (len == 0) {
            // U+FFFD in UTF-8, once per bad byte; three bytes replace one, so the result can
            // outgrow the space reserved.
            out += "\xEF\xBF\xBD";
            ++bad;
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    if (replaced) *replaced = bad;
    return out;
}

std::vector<uint32_t> decode(std::string_view s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        // Stays U+FFFD when decoding fails, so each bad byte yields one replacement.
        uint32_t cp = 0xFFFD;
        size_t len = decodeChar(s, i, &cp);
        out.push_back(cp);
        i += len ? len : 1;
    }
    return out;
}

std::string encode(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string encode(const std::vector<uint32_t>& cps) {
    std::string s;
    for (uint32_t cp : cps) s += encode(cp);
    return s;
}

// Counts a bad byte as one, so the result matches the size of what decode() returns.
size_t length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) {
        size_t len = charLength(s, i);
        i += len ? len : 1;
    }
    return n;
}

}  // namespace engine::utf8
