#include "ui/FontLayout.h"

#include <cstdint>

#include "engine/base/Utf8.h"

namespace engine::font {
namespace {

// Length of the valid character starting at s[i], or 0 when it is not one
// (stray continuation byte, bad lead, overlong form, surrogate, or cut short).
size_t validCharAt(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t len = utf8::sequenceLength(c);
    if (len == 1 || c == 0xC0 || c == 0xC1 || c > 0xF4) return 0;
    if (i + len > s.size()) return 0;
    uint32_t cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool isSpace(std::string_view s, size_t at) { return at < s.size() && s[at] == ' '; }

// Breaks one paragraph (no '\n') and appends its lines.
void breakParagraph(std::string_view par, float maxWidth, bool anyChar, const MeasureFn& measure,
                    std::vector<LaidLine>& out) {
    if (par.empty() || maxWidth <= 0) {
        out.push_back({std::string(par), par.empty() ? 0.0f : measure(par)});
        return;
    }
    // Byte offset of every character start, plus the end.
    std::vector<size_t> starts;
    for (size_t i = 0; i < par.size();
         i += utf8::sequenceLength(static_cast<unsigned char>(par[i])))
        starts.push_back(i);
    const size_t nchars = starts.size();
    starts.push_back(par.size());

    size_t first = 0;  // index of the first character of the current line
    while (first < nchars) {
        auto span = [&](size_t from, size_t to) {
            return par.substr(starts[from], starts[to] - starts[from]);
        };
        auto fits = [&](size_t count) { return measure(span(first, first + count)) <= maxWidth; };

        const size_t left = nchars - first;
        // Largest count that fits: gallop up, then bisect. One character
        // always goes on the line, even when it alone is too wide.
        size_t good = 1, bad = left + 1;
        for (size_t probe = 2; probe <= left; probe *= 2) {
            if (!fits(probe)) {
                bad = probe;
                break;
            }
            good = probe;
        }
        if (bad == left + 1 && good < left) {
            if (fits(left))
                good = left;
            else
                bad = left;
        }
        while (bad - good > 1) {
            size_t mid = good + (bad - good) / 2;
            if (fits(mid))
                good = mid;
            else
                bad = mid;
        }

        size_t end = first + good;  // exclusive
        size_t next = end;
        if (end < nchars && !anyChar && !isSpace(par, starts[end])) {
            // Back up to the last space on the line, keeping at least one word.
            for (size_t k = end; k > first + 1; --k) {
                if (isSpace(par, starts[k - 1])) {
                    end = k - 1;
                    next = k;
                    break;
                }
            }
        }
        if (end < nchars) {
            while (end > first && isSpace(par, starts[end - 1])) --end;
            while (next < nchars && isSpace(par, starts[next])) ++next;
            if (end == first) {  // nothing but spaces before the break: break hard instead
                end = first + good;
                next = end;
            }
        }
        std::string_view line = span(first, end);
        out.push_back({std::string(line), line.empty() ? 0.0f : measure(line)});
        first = next;
    }
}

}  // namespace

std::string wholeCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            out += '\n';
            i += (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (c == '\t') {
            out += ' ';
            ++i;
            continue;
        }
        if (c < 0x20 && c != '\n') {  // NUL would end the C string the font measures
            ++i;
            continue;
        }
        size_t len = validCharAt(text, i);
        if (len == 0) {
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

std::vector<LaidLine> breakLines(std::string_view text, float maxWidth, bool anyChar,
                                 const MeasureFn& measure) {
    std::vector<LaidLine> lines;
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        std::string_view par =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        breakParagraph(par, maxWidth, anyChar, measure, lines);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace engine::font
