// The host-call layer: checks each call against its signature, picks the
// backend, and keeps the host class setting.
#include "engine/platform/HostCall.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include "engine/base/Log.h"
#include "engine/platform/HostBackend.h"

#ifndef TENROOMS_HOST_CLASS_DEFAULT
// A build can define its own. Packages are parted by slashes, the form JNI uses for class lookup
// and the one isValidHostClassName accepts.
#define TENROOMS_HOST_CLASS_DEFAULT "org/tenrooms/game/AppActivity"
#endif

namespace engine {
namespace {

constexpr const char* kTag = "tenrooms";
constexpr std::string_view kStringType = "Ljava/lang/String;";

// Null means that backend() chooses by itself. The pointer is not owned.
std::atomic<HostBackend*> g_override{nullptr};
std::string g_className;  // "" = environment or build default

// Reads one type at `pos`; advances past it.
std::optional<HostType> readType(std::string_view sig, size_t& pos, bool allowVoid) {
    if (pos >= sig.size()) return std::nullopt;
    switch (sig[pos]) {
        case 'V':
            if (!allowVoid) return std::nullopt;
            ++pos;
            return HostType::Void;
        case 'Z':
            ++pos;
            return HostType::Bool;
        case 'I':
            ++pos;
            return HostType::Int;
        case 'L':
            // String is the only class accepted, so Ljava/lang/Object; is refused. A refusal
            // leaves pos where it was.
            if (sig.substr(pos, kStringType.size()) != kStringType) return std::nullopt;
            pos += kStringType.size();
            return HostType::Text;
        default:
            return std::nullopt;
    }
}

const char* typeName(HostType t) {
    switch (t) {
        case HostType::Void:
            return "void";
        case HostType::Bool:
            return "boolean";
        case HostType::Int:
            return "int";
        case HostType::Text:
            return "String";
    }
    return "?";
}

HostType argType(const HostArg& a) {
    switch (a.kind) {
        case HostArg::Kind::Bool:
            return HostType::Bool;
        case HostArg::Kind::Int:
            return HostType::Int;
        case HostArg::Kind::Text:
            return HostType::Text;
    }
    // No parameter can be Void, since parseHostSignature refuses V there, so an argument of
    // unknown kind fails the match in dispatch.
    return HostType::Void;
}

// Checks the call against its signature, then hands it to the backend.
std::optional<HostValue> dispatch(std::string_view name, std::string_view sig, HostType expected,
                                  std::initializer_list<HostArg> args) {
    // Copied because a string_view need not end in a null, which %s relies on.
    std::string n(name);
    std::string s(sig);
    auto parsed = parseHostSignature(sig);
    if (!parsed) {
        logLine(LogLevel::Error, kTag, "host: %s has an unsupported signature %s", n.c_str(),
                s.c_str());
        return std::nullopt;
    }
    // Refused before the backend sees the call: callBool with "(I)V" ends here.
    if (parsed->result != expected) {
        logLine(LogLevel::Error, kTag, "host: %s%s returns %s, called for %s", n.c_str(), s.c_str(),
                typeName(parsed->result), typeName(expected));
        return std::nullopt;
    }
    // The counts are compared first, so the loop cannot index past the shorter list.
    bool argsMatch = parsed->params.size() == args.size();
    for (size_t i = 0; argsMatch && i < args.size(); ++i)
        argsMatch = parsed->params[i] == argType(args.begin()[i]);
    if (!argsMatch) {
        logLine(LogLevel::Error, kTag, "host: arguments of %s do not match %s", n.c_str(),
                s.c_str());
        return std::nullopt;
    }
    HostBackend& b = HostCall::backend();
    std::span<const HostArg> list(args.begin(), args.size());
    auto value = b.callStatic(name, sig, *parsed, list);
    // The backend's answer is checked too, so the typed wrappers read only the field that belongs
    // to the expected type. An empty answer passes through as a failed call.
    if (value && value->type != expected) {
        logLine(LogLevel::Error, kTag, "host: %s backend answered %s with the wrong type", b.name(),
                n.c_str());
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<HostSignature> parseHostSignature(std::string_view sig) {
    if (sig.empty() || sig[0] != '(') return std::nullopt;
    HostSignature out;
    size_t pos = 1;
    while (pos < sig.size() && sig[pos] != ')') {
        auto t = readType(sig, pos, false);
        if (!t) return std::nullopt;
        out.params.push_back(*t);
    }
    // The text ended before a closing bracket.
    if (pos >= sig.size()) return std::nullopt;
    ++pos;  // ')'
    auto r = readType(sig, pos, true);
    // A missing result, as in "()", and text after it, as in "()VV", are both refused.
    if (!r || pos != sig.size()) return std::nullopt;
    out.result = *r;
    return out;
}

bool HostCall::hasStaticMethod(std::string_view name, std::string_view sig) {
    return backend().hasStaticMethod(name, sig);
}

// True means that the call passed the checks and the backend answered; a void call still needs a
// value of type Void for that.
bool HostCall::callVoid(std::string_view name, std::string_view sig,
                        std::initializer_list<HostArg> args) {
    return dispatch(name, sig, HostType::Void, args).has_value();
}

// An empty result is a failed call, which callers must keep apart from an answer of false.
std::optional<bool> HostCall::callBool(std::string_view name, std::string_view sig,
                                       std::initializer_list<HostArg> args) {
    auto v = dispatch(name, sig, HostType::Bool, args);
    if (!v) return std::nullopt;
    return v->boolValue;
}

std::optional<std::string> HostCall::callString(std::string_view name, std::string_view sig,
                                                std::initializer_list<HostArg> args) {
    auto v = dispatch(name, sig, HostType::Text, args);
    if (!v) return std::nullopt;
    return std::move(v->text);
}

// Chosen anew for each call: the override first, then JNI if it offers a backend, then the desktop
// one. A changed override therefore takes effect with the next call.
HostBackend& HostCall::backend() {
    if (HostBackend* b = g_override.load()) return *b;
    if (HostBackend* b = jniHostBackend()) return *b;
    return desktopHostBackend();
}

// The backend stays the caller's and must live as long as it is set or in use. Null goes back to
// the automatic choice.
void HostCall::setBackend(HostBackend* backend) { g_override.store(backend); }

#if !TENROOMS_HAVE_JNI
// Stands in when JNI is not built in, so that backend() falls through to the desktop.
HostBackend* jniHostBackend() { return nullptr; }
#endif

// Accepts identifiers joined by single slashes: "org/a1" passes, while "/org", "org//a", "org/1a"
// and the dotted "org.a" fail.
bool isValidHostClassName(std::string_view name) {
    if (name.empty()) return false;
    bool atStart = true;  // at the start of an identifier
    for (char c : name) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        bool digit = c >= '0' && c <= '9';
        if (c == '/') {
            if (atStart) return false;
            atStart = true;
        } else if (letter || (digit && !atStart)) {
            atStart = false;
        } else {
            return false;
        }
    }
    // Still being at a start here means that the name ended in a slash.
    return !atStart;
}

const char* defaultHostClassName() { return TENROOMS_HOST_CLASS_DEFAULT; }

// A name set by setHostClassName comes first, then the environment, then the build default. The
// environment is read on each call, and a bad name there is logged and passed over.
std::string hostClassName() {
    if (!g_className.empty()) return g_className;
    const char* env = std::getenv("TENROOMS_HOST_CLASS");
    if (env && *env) {
        if (isValidHostClassName(env)) return env;
        logLine(LogLevel::Warn, kTag,
                "host: TENROOMS_HOST_CLASS=\"%s\" is not a class name; using %s", env,
                defaultHostClassName());
    }
    return defaultHostClassName();
}

// An empty name is allowed and clears the setting, so the environment or the default counts again.
// After a refused name the earlier one stays.
bool setHostClassName(std::string_view name) {
    if (!name.empty() && !isValidHostClassName(name)) {
        std::string n(name);
        logLine(LogLevel::Warn, kTag, "host: \"%s\" is not a class name; host class unchanged",
                n.c_str());
        return false;
    }
    g_className.assign(name);
    return true;
}

}  // namespace engine
