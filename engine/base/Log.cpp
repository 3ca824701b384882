/*
 * Formats log messages and passes each to the installed sink or, without one, to Android's log or
 * stderr. logLine() drops unwanted lines, expands the arguments and runs the whole result through
 * oneLine(). printable() is for callers, to tidy a single value before it goes into a message;
 * both use mustEscape() to pick the characters to replace. The sink, the quiet flag and the
 * minimum level are shared by all callers.
 */
#include "engine/base/Log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/base/Utf8.h"

#ifdef __ANDROID__
#include <android/log.h>
#endif

namespace engine {
namespace {
// Declared ahead for oneLine(); the definition further down belongs to the same unnamed namespace.
bool mustEscape(uint32_t cp);

// A line never grows past this, whatever went into it.
constexpr size_t kMaxLineBytes = 4096;

// The last guard: whatever a caller formatted in, a line stays one line of bounded
// length and cannot restyle the terminal. Values should already have gone through
// printable(), which also cuts each one short.
std::string oneLine(std::string msg) {
    std::string out;
    size_t i = 0;
    bool changed = false;
    char buf[16];
    while (i < msg.size()) {
        uint32_t cp = 0;
        // A length of 0 means no valid character starts here; that byte is copied as it is and the
        // scan moves on by one.
        size_t len = utf8::decodeChar(msg, i, &cp);
        if (len && mustEscape(cp)) {
            if (cp < 0x80)
                std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
            else
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
            changed = true;
        } else {
            out.append(msg, i, len ? len : 1);
        }
        i += len ? len : 1;
    }
    std::string line = changed ? std::move(out) : std::move(msg);
    if (line.size() > kMaxLineBytes) {
        // Steps back over continuation bytes so the cut never splits a character: if a three-byte
        // one starts at 4095, the cut moves from 4096 to 4095 and drops it whole. The dots are
        // added on top of the limit.
        size_t cut = kMaxLineBytes;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
        line += "...";
    }
    return line;
}

// Built on first use, so a line logged while other files' statics are still being constructed
// finds a valid sink.
LogSink& sink() {
    static LogSink s;
    return s;
}
bool g_quiet = false;
LogLevel g_minimum = LogLevel::Info;
}  // namespace

// An installed sink gets every level; the quiet flag and the minimum only filter the default
// output.
bool logEnabled(LogLevel level) { return sink() || (!g_quiet && level >= g_minimum); }

void logLine(LogLevel level, const char* tag, const char* fmt, ...) {
    // Nobody reads it: skip the formatting, which is most of a line's cost.
    if (!logEnabled(level)) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // Returns the length the full text needs, without the terminator: 1023 bytes just fit, 1024
    // take the second pass. A negative result is a formatting error and leaves the message empty.
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string msg;
    if (n >= static_cast<int>(sizeof buf)) {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        // The first call used up the argument list, so it has to be started again.
        va_start(ap, fmt);
        vsnprintf(big.data(), big.size(), fmt, ap);
        va_end(ap);
        msg.assign(big.data(), static_cast<size_t>(n));
    } else if (n > 0) {
        msg.assign(buf, static_cast<size_t>(n));
    }
    msg = oneLine(std::move(msg));
    if (sink()) {
        sink()(level, tag, msg);
        return;
    }
    if (g_quiet || level < g_minimum) return;
#ifdef __ANDROID__
    int prio = level == LogLevel::Debug  ? ANDROID_LOG_DEBUG
               : level == LogLevel::Info ? ANDROID_LOG_INFO
               : level == LogLevel::Warn ? ANDROID_LOG_WARN
                                         : ANDROID_LOG_ERROR;
    // Passed as an argument, not as the format, so a percent sign in the message is printed as it
    // stands.
    __android_log_print(prio, tag, "%s", msg.c_str());
#else
    std::fprintf(stderr, "%s: %s\n", tag, msg.c_str());
#endif
}

// Hands back the previous sink so the caller can restore it; an empty one brings back the default
// output.
LogSink setLogSink(LogSink s) {
    LogSink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

namespace {

// Characters that would break or restyle a log line: C0, DEL, C1, line and paragraph
// separators, bidirectional marks and overrides.
bool mustEscape(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

// maxBytes limits the input consumed, not the output, which escapes can make longer. Backslashes
// are doubled so that a real newline, shown as \n, differs from a typed backslash and n, shown as
// \\n.
std::string printable(std::string_view text, size_t maxBytes) {
    std::string out;
    size_t i = 0;
    char buf[16];
    while (i < text.size()) {
        uint32_t cp = 0;
        size_t len = utf8::decodeChar(text, i, &cp);
        // Tested for the whole character before it is added: with a limit of 4, three letters
        // followed by a two-byte character stop after the letters.
        if (i + (len ? len : 1) > maxBytes) break;
        if (len == 0) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
            out += buf;
            i += 1;
            continue;
        }
        if (cp == '\\') {
            out += "\\\\";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (mustEscape(cp)) {
            if (cp < 0x80)
                std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
            else
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    if (i < text.size()) out += "...";
    return out;
}

void setLogQuiet(bool quiet) { g_quiet = quiet; }

void setLogLevel(LogLevel minimum) { g_minimum = minimum; }

LogLevel getLogLevel() { return g_minimum; }

}  // namespace engine
