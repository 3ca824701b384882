// What the host stand-in cannot do in Java: an EGL pbuffer context on Mesa's
// software driver, made current on the calling thread as a GLSurfaceView's
// renderer thread has one; the context's default framebuffer filled and read
// back, to see what the phone library drew into it; and the process's stderr
// captured, to count the library's log lines. The methods are registered on the
// stand-in's helper class (TENROOMS_HELPER_CLASS) when the class loads this library.
#include <jni.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#if TENROOMS_HELPER_GL
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#endif

namespace {

#if TENROOMS_HELPER_GL

struct Egl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    int width = 0, height = 0;
};
Egl g_egl;

bool fail(const char* what) {
    std::fprintf(stderr, "native helper: %s (EGL error 0x%x)\n", what, unsigned(eglGetError()));
    return false;
}

// Mesa's surfaceless platform needs no display server; the default display is
// the way on an EGL without it.
EGLDisplay openDisplay() {
    const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (ext && std::string(ext).find("EGL_MESA_platform_surfaceless") != std::string::npos) {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            EGLDisplay d =
                getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
        }
    }
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
    return EGL_NO_DISPLAY;
}

// The attributes docs/host.md has the host ask for: RGBA 8-8-8-8, depth 24, stencil 8.
jboolean eglCreate(JNIEnv*, jclass, jint width, jint height) {
    if (g_egl.context != EGL_NO_CONTEXT) return JNI_FALSE;
    g_egl.display = openDisplay();
    if (g_egl.display == EGL_NO_DISPLAY) return fail("no EGL display");
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("no GL ES in EGL");
    const EGLint configAttrs[] = {EGL_SURFACE_TYPE,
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
                                  EGL_DEPTH_SIZE,
                                  24,
                                  EGL_STENCIL_SIZE,
                                  8,
                                  EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(g_egl.display, configAttrs, &config, 1, &count) || count < 1)
        return fail("no RGBA8 pbuffer config");
    const EGLint surfaceAttrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    g_egl.surface = eglCreatePbufferSurface(g_egl.display, config, surfaceAttrs);
    if (g_egl.surface == EGL_NO_SURFACE) return fail("no pbuffer");
    const EGLint contextAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    g_egl.context = eglCreateContext(g_egl.display, config, EGL_NO_CONTEXT, contextAttrs);
    if (g_egl.context == EGL_NO_CONTEXT) return fail("no GL ES 2 context");
    if (!eglMakeCurrent(g_egl.display, g_egl.surface, g_egl.surface, g_egl.context))
        return fail("the context cannot be made current");
    g_egl.width = width;
    g_egl.height = height;
    return JNI_TRUE;
}

// A lost context, as a host sees one: the old context and surface go, a new pair
// is made current. The phone library must not use anything it made in the old one.
jboolean eglRenew(JNIEnv* env, jclass cls) {
    if (g_egl.context == EGL_NO_CONTEXT) return JNI_FALSE;
    eglMakeCurrent(g_egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(g_egl.display, g_egl.context);
    eglDestroySurface(g_egl.display, g_egl.surface);
    g_egl.context = EGL_NO_CONTEXT;
    g_egl.surface = EGL_NO_SURFACE;
    return eglCreate(env, cls, g_egl.width, g_egl.height);
}

jboolean eglCurrent(JNIEnv*, jclass, jboolean on) {
    if (g_egl.context == EGL_NO_CONTEXT) return JNI_FALSE;
    EGLBoolean ok =
        on ? eglMakeCurrent(g_egl.display, g_egl.surface, g_egl.surface, g_egl.context)
           : eglMakeCurrent(g_egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return ok ? JNI_TRUE : JNI_FALSE;
}

jstring glDescription(JNIEnv* env, jclass) {
    if (eglGetCurrentContext() == EGL_NO_CONTEXT) return env->NewStringUTF("");
    auto str = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    // ASCII in practice; kept to it so the modified UTF-8 of NewStringUTF holds.
    std::string d = str(GL_RENDERER) + " / " + str(GL_VERSION);
    for (char& c : d)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return env->NewStringUTF(d.c_str());
}

// Fills the whole default framebuffer with one 0xAARRGGBB colour, leaving the
// state the library may keep (scissor, colour mask, clear colour) as it was.
void glFill(JNIEnv*, jclass, jint argb) {
    if (eglGetCurrentContext() == EGL_NO_CONTEXT) return;
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    const auto c = uint32_t(argb);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(float((c >> 16) & 0xff) / 255.f, float((c >> 8) & 0xff) / 255.f,
                 float(c & 0xff) / 255.f, float(c >> 24) / 255.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
}

// The default framebuffer as 0xAARRGGBB ints, rows top to bottom (GL's are bottom up).
jboolean glRead(JNIEnv* env, jclass, jintArray out) {
    if (eglGetCurrentContext() == EGL_NO_CONTEXT || !out) return JNI_FALSE;
    const size_t w = size_t(g_egl.width), h = size_t(g_egl.height);
    if (size_t(env->GetArrayLength(out)) < w * h) return JNI_FALSE;
    GLint framebuffer = 0, pack = 4;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<uint8_t> rgba(w * h * 4);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    if (glGetError() != GL_NO_ERROR) return JNI_FALSE;
    std::vector<jint> argb(w * h);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* row = &rgba[(h - 1 - y) * w * 4];
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* p = row + x * 4;
            argb[y * w + x] = jint((uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) |
                                   (uint32_t(p[1]) << 8) | uint32_t(p[2]));
        }
    }
    env->SetIntArrayRegion(out, 0, jsize(w * h), argb.data());
    return JNI_TRUE;
}

#endif  // TENROOMS_HELPER_GL

// stderr into a file until endCapture, which gives back its bytes. A file that
// stays, so what a crash writes in between (a sanitizer's report) is not lost.
FILE* g_capture = nullptr;
int g_savedStderr = -1;

jboolean captureStderr(JNIEnv* env, jclass, jstring path) {
    if (g_capture || !path) return JNI_FALSE;
    const char* p = env->GetStringUTFChars(path, nullptr);
    if (!p) return JNI_FALSE;
    std::fflush(stderr);
    g_capture = std::fopen(p, "w+");
    env->ReleaseStringUTFChars(path, p);
    if (!g_capture) return JNI_FALSE;
    g_savedStderr = dup(STDERR_FILENO);
    if (g_savedStderr < 0 || dup2(fileno(g_capture), STDERR_FILENO) < 0) {
        std::fclose(g_capture);
        g_capture = nullptr;
        return JNI_FALSE;
    }
    return JNI_TRUE;
}

jbyteArray endCapture(JNIEnv* env, jclass) {
    if (!g_capture) return env->NewByteArray(0);
    std::fflush(stderr);
    dup2(g_savedStderr, STDERR_FILENO);
    close(g_savedStderr);
    g_savedStderr = -1;
    std::string bytes;
    std::rewind(g_capture);
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, g_capture)) > 0) bytes.append(buf, n);
    std::fclose(g_capture);
    g_capture = nullptr;
    jbyteArray out = env->NewByteArray(jsize(bytes.size()));
    if (out)
        env->SetByteArrayRegion(out, 0, jsize(bytes.size()),
                                reinterpret_cast<const jbyte*>(bytes.data()));
    return out;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    jclass helper = env->FindClass(TENROOMS_HELPER_CLASS);
    if (!helper) return JNI_ERR;
    static const JNINativeMethod methods[] = {
        {const_cast<char*>("captureStderr"), const_cast<char*>("(Ljava/lang/String;)Z"),
         reinterpret_cast<void*>(captureStderr)},
        {const_cast<char*>("endCapture"), const_cast<char*>("()[B"),
         reinterpret_cast<void*>(endCapture)},
#if TENROOMS_HELPER_GL
        {const_cast<char*>("eglCreate"), const_cast<char*>("(II)Z"),
         reinterpret_cast<void*>(eglCreate)},
        {const_cast<char*>("eglRenew"), const_cast<char*>("()Z"),
         reinterpret_cast<void*>(eglRenew)},
        {const_cast<char*>("eglCurrent"), const_cast<char*>("(Z)Z"),
         reinterpret_cast<void*>(eglCurrent)},
        {const_cast<char*>("glDescription"), const_cast<char*>("()Ljava/lang/String;"),
         reinterpret_cast<void*>(glDescription)},
        {const_cast<char*>("glFill"), const_cast<char*>("(I)V"), reinterpret_cast<void*>(glFill)},
        {const_cast<char*>("glRead"), const_cast<char*>("([I)Z"), reinterpret_cast<void*>(glRead)},
#endif
    };
    if (env->RegisterNatives(helper, methods, jint(std::size(methods))) != JNI_OK) return JNI_ERR;
    env->DeleteLocalRef(helper);
    return JNI_VERSION_1_6;
}
