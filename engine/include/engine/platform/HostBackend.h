// The one interface every host backend implements (JNI, desktop, test fakes),
// and the JNI signature reader the call layer checks each call with.
//
// Checklist for a backend: look the method up by name and signature on every
// call (no caching of answers); report a missing, throwing or failed method as
// nullopt and log why under the "host" prefix; never throw; release whatever
// the call created before returning.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/HostCall.h"

namespace engine {

// The value kinds a host call can pass or return.
enum class HostType { Void, Bool, Int, Text };

// What a host method returned; only the field of `type` is meaningful.
struct HostValue {
    HostType type = HostType::Void;
    bool boolValue = false;
    int32_t intValue = 0;
    std::string text;
};

// A parsed JNI method signature such as "(Ljava/lang/String;)Z".
struct HostSignature {
    std::vector<HostType> params;  // never Void
    HostType result = HostType::Void;
};

// Reads the subset of JNI signatures host calls use: Z, I and
// Ljava/lang/String; parameters; V, Z, I or Ljava/lang/String; result.
// nullopt for anything else (malformed or unsupported).
std::optional<HostSignature> parseHostSignature(std::string_view sig);

class HostBackend {
public:
    virtual ~HostBackend() = default;
    // Short name for log lines ("jni", "desktop").
    virtual const char* name() const = 0;
    // True when the host has the static method with exactly this signature.
    virtual bool hasStaticMethod(std::string_view name, std::string_view sig) = 0;
    // Calls the method. `parsed` is `sig` already read and checked against
    // `args`; the result must have parsed.result as its type. nullopt when the
    // method is missing or failed (the backend has logged why).
    virtual std::optional<HostValue> callStatic(std::string_view name, std::string_view sig,
                                                const HostSignature& parsed,
                                                std::span<const HostArg> args) = 0;
    // Hands an already checked http(s) link to the platform's opener.
    virtual bool openURL(const std::string& url) = 0;
};

// The backends the automatic choice picks from (both live for the process).
HostBackend& desktopHostBackend();
// nullptr when the library was built without JNI or no JavaVM is kept.
HostBackend* jniHostBackend();

}  // namespace engine
