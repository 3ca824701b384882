// FontLayout: text cleaning and line breaking for labels. Internal to the ui
// module. Pure: widths come from a measuring function, so the same breaker
// serves a real TTF font and the estimate used when the font is missing.
// Depends on: base (Utf8), ui (LineBreaks).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::font {

// Width in pixels of a run of whole characters (no '\n' inside).
using MeasureFn = std::function<float(std::string_view)>;

struct LaidLine {
    std::string text;
    float width = 0;
};

// The text a label lays out: only whole, well-formed UTF-8 characters. A
// partial sequence at the end (text being typed byte by byte) and stray bytes
// are dropped; "\r\n", "\r" and the Unicode line and paragraph separators
// become "\n", a tab a space, other control characters (NUL would end the
// string the font measures) are dropped.
std::string wholeCharacters(std::string_view text);

// Breaks `text` (already cleaned) into lines. "\n" always ends a line.
// maxWidth <= 0: no wrapping. Otherwise each line is the longest run up to a
// line-break opportunity that fits; a run with no opportunity that fits (a
// word longer than the line) breaks between characters instead. Every line
// measures <= maxWidth, except a single character wider than maxWidth, which
// takes a line of its own. Spaces at a wrap are dropped, and a last line's
// trailing spaces when they would not fit. Empty text gives one empty line.
std::vector<LaidLine> breakLines(std::string_view text, float maxWidth, const MeasureFn& measure);

}  // namespace engine::font
