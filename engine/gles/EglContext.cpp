/*
 * Creates an off-screen GL ES 2 context through EGL and supplies the two functions of a GlBinding,
 * entry point lookup and the current context. EglPbuffer::create() works through display, config,
 * context and surface in that order, then makes the context current. Its Handles start out as
 * EGL's "none" values, so when a step fails the destructor releases just what had been made. The
 * binding works with whichever EGL context is current on the calling thread, not only with an
 * EglPbuffer.
 */
#include "engine/gles/EglContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace engine {

namespace {

void* glesLibrary() {
    // Opened once and kept: entry points handed out must stay valid.
    static void* lib = [] {
        // The versioned name is the one runtime packages install; the plain one often comes only
        // with development files.
        for (const char* name : {"libGLESv2.so.2", "libGLESv2.so"})
            if (void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return h;
        return static_cast<void*>(nullptr);
    }();
    return lib;
}

// eglGetError() reports on the thread's latest EGL call and resets the code, so this must run
// before any other EGL call. An allocation failure reads 0x3003.
std::string eglError(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", unsigned(eglGetError()));
    return std::string(what) + " failed (EGL error " + code + ")";
}

}  // namespace

void* currentEglContext() {
    EGLContext c = eglGetCurrentContext();
    return c == EGL_NO_CONTEXT ? nullptr : c;
}

void* eglGlProc(const char* name) {
    // Older EGL versions need not return core GL functions here, only extensions, hence the second
    // lookup in the library itself.
    if (auto fn = eglGetProcAddress(name)) return reinterpret_cast<void*>(fn);
    void* lib = glesLibrary();
    return lib ? dlsym(lib, name) : nullptr;
}

GlBinding eglBinding() { return GlBinding{&eglGlProc, &currentEglContext}; }

struct EglPbuffer::Handles {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
};

std::unique_ptr<EglPbuffer> EglPbuffer::create(int width, int height, std::string* error) {
    // Returning through this destroys the half-built object, and with it whatever handles it
    // already holds.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return nullptr;
    };
    if (width <= 0 || height <= 0) return fail("pbuffer size is not positive");
    std::unique_ptr<EglPbuffer> p(new EglPbuffer());
    p->h_ = std::make_unique<Handles>();
    p->width_ = width;
    p->height_ = height;
    Handles& h = *p->h_;
    // A display with no screen behind it where Mesa offers one; any default display else.
    const char* clientExts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // The extension string is null where EGL has no client extensions, so it is tested before
    // strstr reads it.
    if (clientExts && std::strstr(clientExts, "EGL_MESA_platform_surfaceless") &&
        getPlatformDisplay)
        h.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // Also reached when the surfaceless platform is offered but gives no display.
    if (h.display == EGL_NO_DISPLAY) h.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (h.display == EGL_NO_DISPLAY) return fail("no EGL display");
    if (!eglInitialize(h.display, nullptr, nullptr)) return fail(eglError("eglInitialize"));
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_ES2_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The call succeeds even when nothing matches, so the count has to be checked as well. The
    // colour sizes asked for are minimums.
    if (!eglChooseConfig(h.display, configAttribs, &config, 1, &count) || count < 1)
        return fail("no RGBA8 pbuffer config for GL ES 2");
    // eglCreateContext makes a context for the API bound on this thread, so this has to come
    // first.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail(eglError("eglBindAPI"));
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    h.context = eglCreateContext(h.display, config, EGL_NO_CONTEXT, contextAttribs);
    if (h.context == EGL_NO_CONTEXT) return fail(eglError("eglCreateContext"));
    const EGLint surfaceAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    h.surface = eglCreatePbufferSurface(h.display, config, surfaceAttribs);
    if (h.surface == EGL_NO_SURFACE) return fail(eglError("eglCreatePbufferSurface"));
    // On success the new context stays current on the calling thread, replacing the one that was.
    if (!p->makeCurrent()) return fail(eglError("eglMakeCurrent"));
    return p;
}

EglPbuffer::~EglPbuffer() {
    if (!h_) return;
    // Unbound first, because EGL puts off destroying a surface or context while it is current.
    // Another context that is current here is left alone.
    if (h_->display != EGL_NO_DISPLAY && eglGetCurrentContext() == h_->context)
        eglMakeCurrent(h_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (h_->surface != EGL_NO_SURFACE) eglDestroySurface(h_->display, h_->surface);
    if (h_->context != EGL_NO_CONTEXT) eglDestroyContext(h_->display, h_->context);
    // The display stays initialised: other contexts of this process may share it.
}

bool EglPbuffer::makeCurrent() {
    return eglMakeCurrent(h_->display, h_->surface, h_->surface, h_->context) == EGL_TRUE;
}

// Does nothing when a different context is current, so it cannot unbind someone else's.
void EglPbuffer::release() {
    if (eglGetCurrentContext() == h_->context)
        eglMakeCurrent(h_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void* EglPbuffer::context() const { return h_->context; }

}  // namespace engine
