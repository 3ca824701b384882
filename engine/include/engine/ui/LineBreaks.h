// LineBreaks: where a line of text may begin, by the Unicode line-breaking
// rules (UAX #14, through libunibreak), set the way Japanese and Chinese text
// is: small kana and the prolonged sound mark never start a line either.
// Latin words stay whole; CJK breaks between characters; closing punctuation
// never starts a line and opening punctuation never ends one.
// Depends on: base (Utf8), libunibreak.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

// One flag per byte offset 0..text.size(): true where a new line may begin
// (after a break opportunity, or after "\n", where a line must end). Offset 0
// is false, text.size() true (unless empty). Bytes that are not well-formed
// UTF-8 are taken as U+FFFD. Never true inside a character.
std::vector<bool> lineBreakOpportunities(std::string_view text);

// For a word longer than the line, which must be cut between two characters:
// whether a cut between `before` and `after` still reads (no closing
// punctuation, small kana or combining mark starts the next line, no opening
// punctuation ends this one).
bool cutReads(uint32_t before, uint32_t after);

}  // namespace engine
