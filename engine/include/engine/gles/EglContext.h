// EGL for the GL renderer: the context a host made current on this thread,
// GL entry points for it, and an off-screen context of our own (a pbuffer on
// a display that needs no screen: Mesa's surfaceless platform, or the default
// display elsewhere) for tests, benchmarks and hosts that have none.
// Depends on: gles (GlFunctions), EGL.
#pragma once

#include <memory>
#include <string>

#include "engine/gles/GlRenderer.h"

namespace engine {

// The EGL context current on this thread; null when none (or no EGL at all).
void* currentEglContext();
// A GL function of the current EGL context by name: eglGetProcAddress, then
// the GLES 2 library itself for an EGL that hands out extensions only.
void* eglGlProc(const char* name);
// The binding of a GlRenderer to whatever EGL context is current.
GlBinding eglBinding();

// A GL ES 2 context with a width x height RGBA8 pbuffer, current on the
// thread that made it while it lives (call makeCurrent after another one).
class EglPbuffer {
public:
    // Null with *error set when EGL, a config or the context cannot be had.
    static std::unique_ptr<EglPbuffer> create(int width, int height, std::string* error = nullptr);
    ~EglPbuffer();
    EglPbuffer(const EglPbuffer&) = delete;
    EglPbuffer& operator=(const EglPbuffer&) = delete;

    bool makeCurrent();
    // Leaves no context current on this thread (this one survives).
    void release();
    void* context() const;
    int width() const { return width_; }
    int height() const { return height_; }

    struct Handles;

private:
    EglPbuffer() = default;
    std::unique_ptr<Handles> h_;
    int width_ = 0, height_ = 0;
};

}  // namespace engine
