// Calls into the host: the Java activity that loads the library on the phone
// (over JNI), or a small desktop stand-in everywhere else.
//
// Every call looks a static method of the host class up by name and JNI
// signature at the moment of the call. A method that is missing, that throws
// or that answers nothing usable yields "no answer" (false / nullopt); the
// caller logs its own line and applies its fallback. Nothing here throws.
// Depends on: base/Log. Main thread only (the phone backend attaches other
// threads if they call, but the game never does).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class HostBackend;

// One argument of a host call. Its kind must match the signature's parameter.
struct HostArg {
    enum class Kind { Bool, Int, Text };
    HostArg(bool b) : kind(Kind::Bool), boolValue(b) {}
    HostArg(int32_t i) : kind(Kind::Int), intValue(i) {}
    HostArg(const char* s) : kind(Kind::Text), text(s ? s : "") {}
    HostArg(std::string_view s) : kind(Kind::Text), text(s) {}
    HostArg(const std::string& s) : kind(Kind::Text), text(s) {}

    Kind kind;
    bool boolValue = false;
    int32_t intValue = 0;
    std::string_view text;  // borrowed for the length of the call
};

class HostCall {
public:
    // True when the host class has a static method `name` with signature `sig`.
    static bool hasStaticMethod(std::string_view name, std::string_view sig);

    // Each call returns whether the method was found and returned normally
    // (with an answer of the declared type). `sig` must describe `args` and
    // the return type of the call; a mismatch is logged and nothing is called.
    static bool callVoid(std::string_view name, std::string_view sig = "()V",
                         std::initializer_list<HostArg> args = {});
    static std::optional<bool> callBool(std::string_view name, std::string_view sig = "()Z",
                                        std::initializer_list<HostArg> args = {});
    // Text is UTF-8 both ways; a null Java string counts as no answer.
    static std::optional<std::string> callString(std::string_view name,
                                                 std::string_view sig = "()Ljava/lang/String;",
                                                 std::initializer_list<HostArg> args = {});

    // The active backend: the one set by setBackend, else JNI when the library
    // was loaded into a JavaVM, else the desktop host.
    static HostBackend& backend();
    // Installs a backend (tests, tools); nullptr returns to the automatic choice.
    // Not owned: it must outlive its use.
    static void setBackend(HostBackend* backend);
};

// The host class in JNI slash form ("org/tenrooms/game/AppActivity"). Chosen by
// setHostClassName, else the TENROOMS_HOST_CLASS environment variable, else the
// build's default. Names that are not a valid class name are logged and ignored.
std::string hostClassName();
// Sets the host class; "" returns to the environment / build default.
// Returns false (and logs) when the name is not a valid class name.
bool setHostClassName(std::string_view name);
// The build's default host class (the native call-back's symbol derives from it).
const char* defaultHostClassName();
// "a/b/C" style: identifiers separated by single slashes.
bool isValidHostClassName(std::string_view name);

}  // namespace engine
