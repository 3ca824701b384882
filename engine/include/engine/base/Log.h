// Logging to the platform's debug log (stderr on the desktop, logcat on the
// phone). Tests can install a sink to capture lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Debug, Info, Warn, Error };

using LogSink = std::function<void(LogLevel, const char* tag, const std::string& message)>;

// printf-style line under a tag; no trailing newline needed.
void logLine(LogLevel level, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Replaces the output; an empty sink restores the default. Returns the previous one.
LogSink setLogSink(LogSink sink);

// A value read from a file, the store or the host, fit for a log line: control bytes,
// line and paragraph separators, bidirectional overrides, invalid UTF-8 and the
// backslash become escapes (\n, \x1b, \u202e, \\), so no value can end a line
// or restyle the terminal; other text (CJK included) is kept. Longer input is cut after
// `maxBytes` bytes, on a character boundary, and marked with "...".
inline constexpr size_t kPrintableMaxBytes = 200;
std::string printable(std::string_view text, size_t maxBytes = kPrintableMaxBytes);

// Silences the default output (headless runs that only want their own lines).
void setLogQuiet(bool quiet);

// The lowest level the default output writes (Info at start: the game's
// diagnostic lines are Debug). A sink always gets every line.
void setLogLevel(LogLevel minimum);
LogLevel getLogLevel();
// True when a line of this level reaches a sink or the default output; lines that
// would not are dropped before they are formatted.
bool logEnabled(LogLevel level);

}  // namespace engine

#define ENGINE_LOG(...) ::engine::logLine(::engine::LogLevel::Debug, "tenrooms", __VA_ARGS__)
#define ENGINE_WARN(...) ::engine::logLine(::engine::LogLevel::Warn, "tenrooms", __VA_ARGS__)
#define ENGINE_ERROR(...) ::engine::logLine(::engine::LogLevel::Error, "tenrooms", __VA_ARGS__)
