// The phone library's side of the host activity: the native methods the host
// class declares, exported under the JNI names of the build's host class
// (TENROOMS_HOST_CLASS). They bring the game up (the native entry point, then
// launch on the first surface), feed it frames, touches and the lifecycle, and
// hand the drawn frame back. The contract is docs/host.md. The thread that calls
// nativeCreate is the game thread (PhoneThread.h): touches from other threads are
// queued for it, every other call from another thread is refused.
#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "app/GameApplication.h"
#include "app/PhoneThread.h"
#include "core/ControllerBridage.h"
#include "engine/base/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/platform/Application.h"
#include "engine/platform/HostJni.h"
#include "engine/platform/HostText.h"
#include "engine/platform/PhoneLoop.h"
#include "engine/ui/TextReaders.h"
#include "engine/ui/UiReaders.h"

using namespace engine;

namespace {

constexpr const char* kTag = "tenrooms";

std::unique_ptr<PhoneLoop>& loop() {
    static std::unique_ptr<PhoneLoop> l;
    return l;
}

std::string fromJava(JNIEnv* env, jstring s) {
    if (!s) return "";
    jsize len = env->GetStringLength(s);
    std::u16string u16(static_cast<size_t>(len), u'\0');
    if (len > 0) env->GetStringRegion(s, 0, len, reinterpret_cast<jchar*>(u16.data()));
    return utf16ToUtf8(u16);
}

// Never destroyed: a host thread may still post a touch while the process exits.
PhoneThread& gameThread() {
    static PhoneThread* t = new PhoneThread;
    return *t;
}

// Calls that arrive before nativeCreate are a host fault: logged, ignored.
bool created(const char* what) {
    if (gameThread().isClaimed()) return true;
    logLine(LogLevel::Warn, kTag, "phone: %s before nativeCreate; ignored", what);
    return false;
}

// The touches other threads queued, in their order, before anything else the
// game thread does, so a touch never overtakes a pause or a frame that followed it.
void deliverQueued(PhoneLoop& l) {
    for (const PhoneThread::Touch& t : gameThread().take()) l.touch(t.phase, t.id, t.x, t.y);
    for (bool watched : gameThread().takeVideoResults()) ControllerBridage::videoFinished(watched);
}

// showVediofinish from another thread waits for the game thread, as touches do.
bool routeVideoResult(bool watched) {
    if (!gameThread().isClaimed() || gameThread().onGameThread()) return false;
    gameThread().postVideoResult(watched);
    return true;
}

// The loop, for a call on the game thread after nativeCreate; null otherwise.
PhoneLoop* running(PhoneCall call) {
    if (!created(phoneCallName(call))) return nullptr;
    if (!gameThread().onGameThread()) {
        gameThread().refuse(call);
        return nullptr;
    }
    PhoneLoop* l = loop().get();
    if (l) deliverQueued(*l);
    return l;
}

void touch(const char* what, TouchPhase phase, jint id, jfloat x, jfloat y) {
    if (!created(what)) return;
    if (!gameThread().onGameThread()) {
        gameThread().post(PhoneThread::Touch{phase, id, x, y});
        return;
    }
    PhoneLoop* l = loop().get();
    if (!l) return;
    deliverQueued(*l);
    l->touch(phase, id, x, y);
}

}  // namespace

#define TENROOMS_JNI_PASTE2(a, b) a##b
#define TENROOMS_JNI_PASTE(a, b) TENROOMS_JNI_PASTE2(a, b)
#define TENROOMS_NATIVE(name) JNIEXPORT JNICALL TENROOMS_JNI_PASTE(TENROOMS_JNI_PREFIX, name)

extern "C" {

jboolean TENROOMS_NATIVE(nativeCreate)(JNIEnv* env, jclass, jstring assetRoot,
                                       jstring writableDir) {
    // Two threads may race here; the first to finish makes the game.
    static std::mutex creating;
    std::lock_guard<std::mutex> lock(creating);
    if (gameThread().isClaimed()) {
        if (!gameThread().onGameThread()) {
            gameThread().refuse(PhoneCall::Create);
            return JNI_FALSE;
        }
        logLine(LogLevel::Info, kTag, "phone: nativeCreate again; the running game is kept");
        return JNI_TRUE;
    }
    std::string assets = fromJava(env, assetRoot);
    std::string writable = fromJava(env, writableDir);
    if (assets.empty() || writable.empty()) {
        logLine(LogLevel::Error, kTag,
                "phone: nativeCreate needs an asset root and a writable "
                "directory (got \"%s\", \"%s\")",
                assets.c_str(), writable.c_str());
        return JNI_FALSE;
    }
    // Host calls go to the VM this library was loaded into (JNI_OnLoad keeps it).
    if (!jni::javaVM()) {
        JavaVM* vm = nullptr;
        if (env->GetJavaVM(&vm) == JNI_OK) jni::setJavaVM(vm, env);
    }
    // The game's diagnostic lines, as the desktop's --verbose shows them.
    const char* verbose = std::getenv("TENROOMS_VERBOSE");
    if (verbose && *verbose && std::strcmp(verbose, "0") != 0) setLogLevel(LogLevel::Debug);
    FileUtils::getInstance()->setDefaultRoot(assets);
    FileUtils::getInstance()->setWritablePath(writable);
    ui::registerUiReaders();
    registerTextReaders();
    tenrooms_native_init(env);
    Application* app = Application::getInstance();
    if (!app) {
        logLine(LogLevel::Error, kTag, "phone: the native entry made no application");
        return JNI_FALSE;
    }
    loop() = std::make_unique<PhoneLoop>(*app);
    gameThread().claim();
    ControllerBridage::setVideoResultRouter(&routeVideoResult);
    return JNI_TRUE;
}

jboolean TENROOMS_NATIVE(nativeSurfaceCreated)(JNIEnv*, jclass, jint width, jint height) {
    PhoneLoop* l = running(PhoneCall::SurfaceCreated);
    return l && l->surfaceCreated(width, height) ? JNI_TRUE : JNI_FALSE;
}

jboolean TENROOMS_NATIVE(nativeSurfaceChanged)(JNIEnv*, jclass, jint width, jint height) {
    PhoneLoop* l = running(PhoneCall::SurfaceChanged);
    return l && l->surfaceChanged(width, height) ? JNI_TRUE : JNI_FALSE;
}

jboolean TENROOMS_NATIVE(nativeFrame)(JNIEnv*, jclass, jlong frameTimeNanos) {
    PhoneLoop* l = running(PhoneCall::Frame);
    return l && l->frame(frameTimeNanos) ? JNI_TRUE : JNI_FALSE;
}

void TENROOMS_NATIVE(nativeTouchBegan)(JNIEnv*, jclass, jint id, jfloat x, jfloat y) {
    touch("nativeTouchBegan", TouchPhase::Began, id, x, y);
}

void TENROOMS_NATIVE(nativeTouchMoved)(JNIEnv*, jclass, jint id, jfloat x, jfloat y) {
    touch("nativeTouchMoved", TouchPhase::Moved, id, x, y);
}

void TENROOMS_NATIVE(nativeTouchEnded)(JNIEnv*, jclass, jint id, jfloat x, jfloat y) {
    touch("nativeTouchEnded", TouchPhase::Ended, id, x, y);
}

void TENROOMS_NATIVE(nativeTouchCancelled)(JNIEnv*, jclass, jint id, jfloat x, jfloat y) {
    touch("nativeTouchCancelled", TouchPhase::Cancelled, id, x, y);
}

void TENROOMS_NATIVE(nativePause)(JNIEnv*, jclass) {
    if (PhoneLoop* l = running(PhoneCall::Pause)) l->pause();
}

void TENROOMS_NATIVE(nativeResume)(JNIEnv*, jclass) {
    if (PhoneLoop* l = running(PhoneCall::Resume)) l->resume();
}

// The frame on show as ARGB ints (Android's Bitmap layout), rows top to bottom,
// into `out`, which must hold width * height of them.
jboolean TENROOMS_NATIVE(nativeReadPixels)(JNIEnv* env, jclass, jintArray out) {
    PhoneLoop* l = running(PhoneCall::ReadPixels);
    if (!l || !out) return JNI_FALSE;
    auto img = l->readPixels();
    if (!img) return JNI_FALSE;
    const size_t count = size_t(img->width) * size_t(img->height);
    if (size_t(env->GetArrayLength(out)) < count) {
        logLine(LogLevel::Warn, kTag, "phone: nativeReadPixels needs %zu ints, got %d", count,
                int(env->GetArrayLength(out)));
        return JNI_FALSE;
    }
    std::vector<jint> argb(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &img->rgba[i * 4];
        argb[i] = jint((uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) |
                       uint32_t(p[2]));
    }
    env->SetIntArrayRegion(out, 0, jsize(count), argb.data());
    return JNI_TRUE;
}

}  // extern "C"
