#include "engine/ui/LineBreaks.h"

#include <linebreak.h>
#include <linebreakdef.h>

#include <mutex>
#include <string>

#include "engine/base/Utf8.h"

namespace engine {
namespace {

// The library's own class of a code point (its default table, sorted by range).
int lineClass(uint32_t cp) {
    const LineBreakProperties* t = lb_prop_default;
    static const size_t count = [t] {
        size_t n = 0;
        while (t[n].prop != LBP_Undefined) ++n;  // the table ends with an undefined entry
        return n;
    }();
    size_t lo = 0, hi = count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (cp < t[mid].start)
            hi = mid;
        else if (cp > t[mid].end)
            lo = mid + 1;
        else
            return t[mid].prop;
    }
    return LBP_XX;
}

}  // namespace

std::vector<bool> lineBreakOpportunities(std::string_view text) {
    static std::once_flag once;
    std::call_once(once, [] { init_linebreak(); });

    std::vector<bool> starts(text.size() + 1, false);
    if (text.empty()) return starts;
    // The library reads its input as UTF-8 without checking it: give it only
    // well-formed text, and map its answers back onto the caller's bytes.
    const std::string clean = utf8::sanitize(text);
    std::vector<char> brks(clean.size());
    set_linebreaks_utf8(reinterpret_cast<const utf8_t*>(clean.data()), clean.size(), nullptr,
                        brks.data());

    size_t in = 0, out = 0;  // character starts in text and in clean
    uint32_t previous = 0;
    while (in < text.size()) {
        size_t len = utf8::charLength(text, in);
        size_t cleanLen = len ? len : 3;  // U+FFFD
        uint32_t cp = len ? utf8::decode(text.substr(in, len)).front() : 0xFFFD;
        // Conditional Japanese starters (small kana, "ー") are taken strictly:
        // no break before them except after a space.
        if (in > 0 && starts[in] && previous != ' ' && lineClass(cp) == LBP_CJ &&
            brks[out - 1] == LINEBREAK_ALLOWBREAK)
            starts[in] = false;
        char b = brks[out + cleanLen - 1];
        in += len ? len : 1;
        out += cleanLen;
        starts[in] = b == LINEBREAK_MUSTBREAK || b == LINEBREAK_ALLOWBREAK;
        previous = cp;
    }
    starts[text.size()] = true;
    return starts;
}

bool cutReads(uint32_t before, uint32_t after) {
    switch (lineClass(after)) {
        case LBP_CL:
        case LBP_CP:
        case LBP_EX:
        case LBP_IS:
        case LBP_NS:
        case LBP_CJ:
        case LBP_IN:
        case LBP_CM:
        case LBP_GL:
        case LBP_WJ:
            return false;
        default:
            break;
    }
    int b = lineClass(before);
    return b != LBP_OP && b != LBP_GL && b != LBP_WJ;
}

}  // namespace engine
