/*
 * Logs a failed assertion with its place and formatted message, then aborts if the build asks for
 * it. Otherwise assertFailed returns and the caller carries on.
 */
#include "engine/base/Assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "engine/base/Log.h"

namespace engine {

bool assertsAbort() {
#if !defined(NDEBUG) || defined(TENROOMS_ASSERTS_ABORT)
    return true;
#else
    return false;
#endif
}

void assertFailed(const char* expr, const char* file, int line, const char* fmt, ...) {
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    // Longer messages are cut to 511 characters.
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    logLine(LogLevel::Error, "tenrooms", "assertion failed: %s at %s:%d: %s", expr, file, line,
            msg);
    if (assertsAbort()) std::abort();
}

}  // namespace engine
