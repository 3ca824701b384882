#include "ui/FontLayout.h"

#include "engine/base/Utf8.h"
#include "engine/ui/LineBreaks.h"

namespace engine::font {
namespace {

// `line` without the spaces it ends with.
std::string_view trimEnd(std::string_view line) {
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    return line;
}

void addLine(std::string_view line, const MeasureFn& measure, std::vector<LaidLine>& out) {
    out.push_back({std::string(line), line.empty() ? 0.0f : measure(line)});
}

// The largest index in [lo, hi) for which ok() holds, given that ok(lo) is
// checked by the caller and ok is monotonic (true then false); lo when none.
template <typename Ok>
size_t lastThat(size_t lo, size_t hi, Ok ok) {
    size_t good = lo, bad = hi;
    while (bad - good > 1) {
        size_t mid = good + (bad - good) / 2;
        if (ok(mid))
            good = mid;
        else
            bad = mid;
    }
    return good;
}

// Breaks one paragraph (no '\n') and appends its lines.
void breakParagraph(std::string_view par, float maxWidth, const MeasureFn& measure,
                    std::vector<LaidLine>& out) {
    if (par.empty() || maxWidth <= 0) {
        addLine(par, measure, out);
        return;
    }
    const std::vector<bool> opens = lineBreakOpportunities(par);
    size_t first = 0;  // byte where the current line begins
    std::vector<size_t> ends;
    while (first < par.size()) {
        auto fitsTo = [&](size_t end) {
            return measure(trimEnd(par.substr(first, end - first))) <= maxWidth;
        };
        ends.clear();
        for (size_t e = first + 1; e <= par.size(); ++e)
            if (opens[e]) ends.push_back(e);

        size_t end;
        if (fitsTo(ends.front())) {
            end = ends[lastThat(0, ends.size(), [&](size_t k) { return fitsTo(ends[k]); })];
        } else {
            // The first word alone is too wide: break it between characters,
            // keeping at least one on the line, and where the cut still reads.
            std::vector<size_t> chars;
            std::vector<uint32_t> cps;
            for (size_t i = first; i < ends.front();) {
                size_t len = utf8::charLength(par, i);
                cps.push_back(len ? utf8::decode(par.substr(i, len)).front() : 0xFFFD);
                i += len ? len : 1;
                chars.push_back(i);
            }
            size_t k = lastThat(0, chars.size(), [&](size_t j) { return fitsTo(chars[j]); });
            // A cut after character j falls between cps[j] and cps[j + 1].
            auto reads = [&](size_t j) {
                return j + 1 < cps.size() && cutReads(cps[j], cps[j + 1]);
            };
            size_t cut = k;
            while (cut > 0 && !reads(cut)) --cut;
            end = chars[reads(cut) ? cut : k];
        }
        std::string_view line = par.substr(first, end - first);
        if (end < par.size() || measure(line) > maxWidth) line = trimEnd(line);
        addLine(line, measure, out);
        first = end;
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
        size_t len = utf8::charLength(text, i);
        if (len == 0) {
            ++i;
            continue;
        }
        std::string_view ch = text.substr(i, len);
        if (ch == "\xC2\x85" || ch == "\xE2\x80\xA8" || ch == "\xE2\x80\xA9")
            out += '\n';  // next line, line separator, paragraph separator
        else
            out.append(ch);
        i += len;
    }
    return out;
}

std::vector<LaidLine> breakLines(std::string_view text, float maxWidth, const MeasureFn& measure) {
    std::vector<LaidLine> lines;
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        std::string_view par =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        breakParagraph(par, maxWidth, measure, lines);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace engine::font
