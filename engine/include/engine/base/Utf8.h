// UTF-8 helpers for typing text byte by byte and breaking lines anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::utf8 {

// Length of the sequence a lead byte starts (1 for ASCII and for stray bytes).
size_t sequenceLength(unsigned char lead);

// The longest prefix of s (at most n bytes) that ends on a whole character.
size_t wholePrefixLength(std::string_view s, size_t n);

// Decodes to code points; invalid bytes become U+FFFD.
std::vector<uint32_t> decode(std::string_view s);
std::string encode(uint32_t codepoint);
std::string encode(const std::vector<uint32_t>& codepoints);

// Number of characters.
size_t length(std::string_view s);

}  // namespace engine::utf8
