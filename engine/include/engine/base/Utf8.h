// UTF-8 helpers: the one definition of a character that text code shares, for
// typing text a character at a time and laying it out in lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::utf8 {

// Length of the sequence a lead byte announces (1 for ASCII and for stray bytes).
// Says nothing about whether the bytes that follow complete it: see charLength.
size_t sequenceLength(unsigned char lead);

// Length (1 to 4) of the well-formed character starting at s[i], its code point
// in *cp; or 0 (and *cp untouched) when the bytes there are not one: a stray
// continuation byte, a bad lead, an overlong form, a surrogate, a value past
// U+10FFFF, a sequence cut short, or i past the end.
size_t decodeChar(std::string_view s, size_t i, uint32_t* cp);
// decodeChar's length alone.
size_t charLength(std::string_view s, size_t i);

// The longest prefix of s (at most n bytes) that ends on a whole character.
size_t wholePrefixLength(std::string_view s, size_t n);

// s with every byte that is not part of a well-formed character replaced by
// U+FFFD; `replaced` (when given) receives how many bytes were.
std::string sanitize(std::string_view s, size_t* replaced = nullptr);

// Decodes to code points; each byte outside a well-formed character becomes U+FFFD.
std::vector<uint32_t> decode(std::string_view s);
std::string encode(uint32_t codepoint);
std::string encode(const std::vector<uint32_t>& codepoints);

// Number of code points decode() gives.
size_t length(std::string_view s);

}  // namespace engine::utf8
