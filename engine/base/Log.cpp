#include "engine/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#ifdef __ANDROID__
#include <android/log.h>
#endif

namespace engine {
namespace {
LogSink& sink() {
    static LogSink s;
    return s;
}
bool g_quiet = false;
LogLevel g_minimum = LogLevel::Info;
}  // namespace

void logLine(LogLevel level, const char* tag, const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string msg;
    if (n >= static_cast<int>(sizeof buf)) {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        va_start(ap, fmt);
        vsnprintf(big.data(), big.size(), fmt, ap);
        va_end(ap);
        msg.assign(big.data(), static_cast<size_t>(n));
    } else if (n > 0) {
        msg.assign(buf, static_cast<size_t>(n));
    }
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
    __android_log_print(prio, tag, "%s", msg.c_str());
#else
    std::fprintf(stderr, "%s: %s\n", tag, msg.c_str());
#endif
}

LogSink setLogSink(LogSink s) {
    LogSink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

void setLogQuiet(bool quiet) { g_quiet = quiet; }

void setLogLevel(LogLevel minimum) { g_minimum = minimum; }

LogLevel getLogLevel() { return g_minimum; }

}  // namespace engine
