// One row of the host-activity table: a static method of the host class with
// its signature and the log lines written when it is found or missing.
//
// Depends on: engine platform (HostCall), engine base (Log).
#pragma once

#include "engine/base/Log.h"
#include "engine/platform/HostCall.h"

struct HostMethod {
    const char* name;
    const char* sig;
    const char* found;    // log line when the host has the method
    const char* missing;  // log line when it has not
};

// Looks the method up (afresh, at each call) and writes the matching line.
inline bool lookUpHostMethod(const HostMethod& m) {
    bool found = engine::HostCall::hasStaticMethod(m.name, m.sig);
    engine::logLine(engine::LogLevel::Debug, "tenrooms", "%s", found ? m.found : m.missing);
    return found;
}
