// ENGINE_ASSERT: checks for programming errors (a caller breaking a contract),
// not for bad data. Debug and sanitizer builds write one log line and abort;
// release builds write the line and the caller goes on down its safe path.
// Depends on: base (Log).
#pragma once

namespace engine {

// Whether a failed assert aborts in this build.
bool assertsAbort();

// Writes "assertion failed: EXPR at FILE:LINE: MESSAGE" and aborts when assertsAbort().
void assertFailed(const char* expr, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace engine

// An expression: true when the condition holds, so a release build can take the safe
// path with `if (!ENGINE_ASSERT(cond, "...")) return;`.
#define ENGINE_ASSERT(cond, ...) \
    (static_cast<bool>(cond) ||  \
     (::engine::assertFailed(#cond, __FILE__, __LINE__, __VA_ARGS__), false))
