#include "audio/AlsaErrors.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "engine/base/Log.h"

namespace engine {
namespace {

// alsa-lib's handler type (asoundlib.h), declared here so no header is needed.
using AlsaHandler = void (*)(const char* file, int line, const char* function, int err,
                             const char* fmt, ...);
using SetHandler = int (*)(AlsaHandler);
using StrError = const char* (*)(int);

std::mutex g_mutex;
std::vector<std::string>* g_lines = nullptr;  // under g_mutex; set while a capture runs
StrError g_strerror = nullptr;

// The line alsa-lib's default handler writes: "ALSA lib FILE:LINE:(FUNCTION) TEXT[: ERROR]".
extern "C" void keepLine(const char* file, int line, const char* function, int err, const char* fmt,
                         ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
    va_end(ap);
    char head[256];
    std::snprintf(head, sizeof head, "ALSA lib %s:%d:(%s) ", file ? file : "?", line,
                  function ? function : "?");
    std::string out = std::string(head) + text;
    if (err && g_strerror) out += std::string(": ") + g_strerror(err);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_lines) g_lines->push_back(std::move(out));
}

SetHandler setHandlerOf(void* lib) {
    return lib ? reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler")) : nullptr;
}

}  // namespace

AlsaErrors::AlsaErrors() {
    lib_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    SetHandler set = setHandlerOf(lib_);
    if (!set) return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_lines) return;  // one capture at a time
        g_lines = new std::vector<std::string>;
        g_strerror = reinterpret_cast<StrError>(dlsym(lib_, "snd_strerror"));
    }
    set(keepLine);
    installed_ = true;
}

// alsa-lib stays loaded: SDL uses it, and its configuration cache lives in its globals.
AlsaErrors::~AlsaErrors() { release(); }

std::vector<std::string> AlsaErrors::stop() {
    if (!installed_) return {};
    installed_ = false;
    if (SetHandler set = setHandlerOf(lib_)) set(nullptr);  // alsa-lib's default again
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> kept = std::move(*g_lines);
    delete g_lines;
    g_lines = nullptr;
    return kept;
}

void AlsaErrors::release() {
    for (const std::string& line : stop()) std::fprintf(stderr, "%s\n", line.c_str());
}

size_t AlsaErrors::drop() {
    std::vector<std::string> kept = stop();
    for (const std::string& line : kept) ENGINE_LOG("audio: %s", printable(line, 600).c_str());
    return kept.size();
}

std::vector<std::string> AlsaErrors::lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return installed_ && g_lines ? *g_lines : std::vector<std::string>();
}

}  // namespace engine
