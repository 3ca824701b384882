// The JNI backend: host calls go to static methods of the host class in the
// JavaVM the library was loaded into. Each call finds the class and the method
// afresh, runs inside its own local frame (every local reference is released
// when it returns) and turns a pending Java exception into a logged "no answer".
#include <atomic>
#include <string>
#include <vector>

#include "engine/base/Heap.h"
#include "engine/base/Log.h"
#include "engine/platform/HostBackend.h"
#include "engine/platform/HostJni.h"
#include "engine/platform/HostText.h"

namespace engine {
namespace {

constexpr const char* kTag = "tenrooms";
constexpr jint kJniVersion = JNI_VERSION_1_6;

// Null until setJavaVM stores a VM; atomic because currentEnv may read it from any thread.
std::atomic<JavaVM*> g_vm{nullptr};
// The host class's loader, for threads whose FindClass only sees system classes.
jobject g_loader = nullptr;
// A method ID is not a reference, so unlike g_loader it needs no global reference to outlive the
// local frame.
jmethodID g_loadClass = nullptr;

// Detaches a thread this file attached, when the thread ends.
struct AttachedThread {
    JavaVM* vm = nullptr;
    ~AttachedThread() {
        // vm is set only by currentEnv after it attached the thread, so threads that the VM or
        // other code attached are left alone.
        if (vm) vm->DetachCurrentThread();
    }
};
thread_local AttachedThread t_attached;

// Pushes a local frame and pops it (releasing every local made in it) on exit.
class LocalFrame {
public:
    // The capacity is the number of local references the VM guarantees room for. Callers must test
    // ok() before making references, since a failed push leaves no frame to release them.
    LocalFrame(JNIEnv* env, jint capacity) : env_(env), ok_(env->PushLocalFrame(capacity) == 0) {
        // A failed push leaves an OutOfMemoryError pending, which would upset the next JNI call.
        if (!ok_) env_->ExceptionClear();
    }
    ~LocalFrame() {
        // Passing null lets no reference survive the frame, so results must be copied into C++
        // values before it closes.
        if (ok_) env_->PopLocalFrame(nullptr);
    }
    bool ok() const { return ok_; }

private:
    JNIEnv* env_;
    bool ok_;
};

// Goes through UTF-16 because NewStringUTF expects JNI's modified UTF-8. The explicit length keeps
// embedded zeros. Returns null with an exception pending when the VM cannot make the string.
jstring newJavaString(JNIEnv* env, std::string_view utf8, bool* replaced) {
    std::u16string u16 = utf8ToUtf16(utf8, replaced);
    static_assert(sizeof(jchar) == sizeof(char16_t));
    return env->NewString(reinterpret_cast<const jchar*>(u16.data()),
                          static_cast<jsize>(u16.size()));
}

// The length is in UTF-16 units and the region is copied straight into our buffer, so there are no
// string characters to release afterwards. The string must not be null.
std::string fromJavaString(JNIEnv* env, jstring s) {
    jsize len = env->GetStringLength(s);
    std::u16string u16(static_cast<size_t>(len), u'\0');
    if (len > 0) env->GetStringRegion(s, 0, len, reinterpret_cast<jchar*>(u16.data()));
    return utf16ToUtf8(u16);
}

// Clears a pending exception and returns its toString() for the log.
std::string takeException(JNIEnv* env) {
    jthrowable t = env->ExceptionOccurred();
    // Cleared before anything else, because the class lookup and the toString() call below may not
    // run with an exception pending.
    env->ExceptionClear();
    if (!t) return "unknown exception";
    std::string text = "exception";
    jclass cls = env->FindClass("java/lang/Object");
    jmethodID toString = cls ? env->GetMethodID(cls, "toString", "()Ljava/lang/String;") : nullptr;
    if (toString) {
        auto s = static_cast<jstring>(env->CallObjectMethod(t, toString));
        // toString() is Java code and may itself throw or return null; the plain word "exception"
        // then stands in.
        if (!env->ExceptionCheck() && s) text = fromJavaString(env, s);
    }
    // Whatever the lookup or toString() raised is dropped too, so the caller goes on with nothing
    // pending.
    env->ExceptionClear();
    return printable(text);  // the host's text, only ever logged
}

// The host class, or nullptr (exception cleared, logged) when it cannot be found.
jclass findHostClass(JNIEnv* env, const std::string& className) {
    jclass cls = env->FindClass(className.c_str());
    if (cls) return cls;
    env->ExceptionClear();
    // On a natively attached thread FindClass sees only system classes, so the loader kept by
    // keepClassLoader is asked next.
    if (g_loader && g_loadClass) {
        // FindClass takes slashes but ClassLoader.loadClass takes dots: "a/b/Host" becomes
        // "a.b.Host".
        std::string dotted = className;
        for (char& c : dotted)
            if (c == '/') c = '.';
        jstring name = newJavaString(env, dotted, nullptr);
        if (name) {
            cls = static_cast<jclass>(env->CallObjectMethod(g_loader, g_loadClass, name));
            if (env->ExceptionCheck()) {
                env->ExceptionClear();
                // The result of a call that threw is not usable, so it must not reach the null
                // check below as a class.
                cls = nullptr;
            }
        } else {
            env->ExceptionClear();
        }
    }
    if (!cls) logLine(LogLevel::Debug, kTag, "host: class %s not found", className.c_str());
    return cls;
}

// The static method, or nullptr (NoSuchMethodError cleared) when it is missing.
jmethodID findMethod(JNIEnv* env, jclass cls, const std::string& name, const std::string& sig) {
    jmethodID m = env->GetStaticMethodID(cls, name.c_str(), sig.c_str());
    if (!m) {
        std::string why = takeException(env);  // NoSuchMethodError, or a failed class init
        // A missing method is an ordinary answer, which hasStaticMethod relies on when probing, so
        // it is not logged. Looking up a static method also initialises the class, and an
        // exception from that is reported.
        if (why.rfind("java.lang.NoSuchMethodError", 0) != 0)
            logLine(LogLevel::Warn, kTag, "host: looking up %s%s failed: %s", name.c_str(),
                    sig.c_str(), why.c_str());
    }
    return m;
}

class JniHost final : public HostBackend {
public:
    const char* name() const override { return "jni"; }

    // A missing VM, class or method all give false, and nothing is left pending. The host class
    // itself is not called beyond its static initialiser.
    bool hasStaticMethod(std::string_view name, std::string_view sig) override {
        JNIEnv* env = jni::currentEnv();
        if (!env) return false;
        LocalFrame frame(env, 8);
        if (!frame.ok()) return false;
        jclass cls = findHostClass(env, hostClassName());
        return cls && findMethod(env, cls, std::string(name), std::string(sig));
    }

    // Looks the method up, converts the arguments, calls it and copies the result out before the
    // frame closes. nullopt means no answer, which differs from an answer of false, zero or empty
    // text. The argument kinds and parsed must already agree with sig: nothing here compares them,
    // and JNI reads whichever jvalue member the signature names.
    std::optional<HostValue> callStatic(std::string_view name, std::string_view sig,
                                        const HostSignature& parsed,
                                        std::span<const HostArg> args) override {
        const std::string n(name), s(sig);
        JNIEnv* env = jni::currentEnv();
        if (!env) {
            logLine(LogLevel::Warn, kTag, "host: no JNI environment for %s", n.c_str());
            return std::nullopt;
        }
        // Each text argument makes one Java string, so two of them raise the capacity to 10; the
        // fixed 8 leaves room for the class, the result and a caught exception.
        LocalFrame frame(env, static_cast<jint>(8 + args.size()));
        if (!frame.ok()) {
            logLine(LogLevel::Warn, kTag, "host: no room for local references in %s", n.c_str());
            return std::nullopt;
        }
        jclass cls = findHostClass(env, hostClassName());
        jmethodID m = cls ? findMethod(env, cls, n, s) : nullptr;
        if (!m) return std::nullopt;

        std::vector<jvalue> jargs(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            const HostArg& a = args[i];
            switch (a.kind) {
                case HostArg::Kind::Bool:
                    jargs[i].z = a.boolValue ? JNI_TRUE : JNI_FALSE;
                    break;
                case HostArg::Kind::Int:
                    jargs[i].i = a.intValue;
                    break;
                case HostArg::Kind::Text: {
                    bool replaced = false;
                    jargs[i].l = newJavaString(env, a.text, &replaced);
                    if (!jargs[i].l) {
                        logLine(LogLevel::Warn, kTag, "host: cannot pass text to %s: %s", n.c_str(),
                                takeException(env).c_str());
                        // Strings already made for earlier arguments are released by the frame.
                        return std::nullopt;
                    }
                    if (replaced)
                        logLine(LogLevel::Warn, kTag,
                                "host: invalid UTF-8 in an argument of %s replaced", n.c_str());
                    break;
                }
            }
        }

        HostValue v;
        v.type = parsed.result;
        jobject text = nullptr;
        // JNI has a separate call for each return type, and the one used must match the method's
        // declared result.
        switch (parsed.result) {
            case HostType::Void:
                env->CallStaticVoidMethodA(cls, m, jargs.data());
                break;
            case HostType::Bool:
                v.boolValue = env->CallStaticBooleanMethodA(cls, m, jargs.data()) != JNI_FALSE;
                break;
            case HostType::Int:
                v.intValue = env->CallStaticIntMethodA(cls, m, jargs.data());
                break;
            case HostType::Text:
                text = env->CallStaticObjectMethodA(cls, m, jargs.data());
                break;
        }
        // Checked before the result is used: after a throw the returned value means nothing, and
        // further JNI calls would run with the exception pending.
        if (env->ExceptionCheck()) {
            logLine(LogLevel::Warn, kTag, "host: %s threw %s", n.c_str(),
                    takeException(env).c_str());
            return std::nullopt;
        }
        if (parsed.result == HostType::Text) {
            if (!text) {
                logLine(LogLevel::Warn, kTag, "host: %s returned null", n.c_str());
                return std::nullopt;
            }
            // The cast holds because a Text result stands for a method declared to return String.
            v.text = fromJavaString(env, static_cast<jstring>(text));
        }
        return v;
    }

    bool openURL(const std::string& url) override {
        auto opened = HostCall::callBool("openURL", "(Ljava/lang/String;)Z", {url});
        // An empty optional means the call gave no answer, while false below means the host
        // answered that it could not open the link.
        if (!opened) {
            logLine(LogLevel::Warn, kTag, "openURL: the host has no openURL; cannot open %s",
                    url.c_str());
            return false;
        }
        if (!*opened)
            logLine(LogLevel::Warn, kTag, "openURL: the host could not open %s", url.c_str());
        return *opened;
    }
};

// Keeps the loader of the host class (or the thread's context loader) so that
// natively attached threads can reach the app's classes.
void keepClassLoader(JNIEnv* env) {
    // Called from setJavaVM, normally while the library loads, when FindClass still sees the app's
    // classes. The name is whatever hostClassName() gives at that moment.
    LocalFrame frame(env, 8);
    if (!frame.ok()) return;
    jobject loader = nullptr;
    jclass classClass = env->FindClass("java/lang/Class");
    jclass cls = env->FindClass(hostClassName().c_str());
    if (cls && classClass) {
        jmethodID get = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
        if (get) loader = env->CallObjectMethod(cls, get);
    }
    // A host class that was not found leaves an exception pending; it must go before the context
    // loader is tried.
    env->ExceptionClear();
    if (!loader) {
        jclass thread = env->FindClass("java/lang/Thread");
        if (thread) {
            jmethodID current =
                env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;");
            jmethodID context =
                env->GetMethodID(thread, "getContextClassLoader", "()Ljava/lang/ClassLoader;");
            jobject t = current ? env->CallStaticObjectMethod(thread, current) : nullptr;
            if (t && context) loader = env->CallObjectMethod(t, context);
        }
        env->ExceptionClear();
    }
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    jmethodID loadClass = loaderClass ? env->GetMethodID(loaderClass, "loadClass",
                                                         "(Ljava/lang/String;)Ljava/lang/Class;")
                                      : nullptr;
    env->ExceptionClear();
    // Both are stored or neither, so findHostClass either has a complete fallback or relies on
    // FindClass alone.
    if (loader && loadClass) {
        // The local reference dies with the frame; only a global one can be used later and from
        // other threads.
        g_loader = env->NewGlobalRef(loader);
        g_loadClass = loadClass;
    }
}

}  // namespace

namespace jni {

// Replaces the VM and everything kept from the old one. A null vm switches the JNI backend off,
// since jniHostBackend then returns null.
void setJavaVM(JavaVM* vm, JNIEnv* env) {
    JavaVM* old = g_vm.exchange(vm);
    if (old && g_loader) {
        JNIEnv* oldEnv = nullptr;
        // A global reference belongs to the VM that made it, so it is deleted through that VM's
        // own environment.
        if (old->GetEnv(reinterpret_cast<void**>(&oldEnv), kJniVersion) == JNI_OK)
            oldEnv->DeleteGlobalRef(g_loader);
    }
    // Reset before keepClassLoader, which may store nothing; a new VM must not be used with the
    // old one's loader.
    g_loader = nullptr;
    g_loadClass = nullptr;
    if (vm && env) keepClassLoader(env);
}

JavaVM* javaVM() { return g_vm.load(); }

// Returns the calling thread's environment, attaching the thread on first use. An environment is
// valid on its own thread only, so it is fetched for each call and not kept. Null means no VM or a
// failed attach.
JNIEnv* currentEnv() {
    JavaVM* vm = g_vm.load();
    if (!vm) return nullptr;
    JNIEnv* env = nullptr;
    jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion);
    if (rc == JNI_OK) return env;
    if (rc != JNI_EDETACHED) {
        logLine(LogLevel::Warn, kTag, "host: GetEnv failed (%d)", static_cast<int>(rc));
        return nullptr;
    }
#ifdef __ANDROID__
    // Android's jni.h declares this parameter as JNIEnv**, the desktop JDK's as void**.
    rc = vm->AttachCurrentThread(&env, nullptr);
#else
    rc = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
#endif
    if (rc != JNI_OK) {
        logLine(LogLevel::Warn, kTag, "host: cannot attach this thread to the VM (%d)",
                static_cast<int>(rc));
        return nullptr;
    }
    // The thread stays attached until it ends, so its later calls return early through GetEnv.
    t_attached.vm = vm;
    return env;
}

}  // namespace jni

HostBackend* jniHostBackend() {
    static JniHost host;
    // One host object serves every VM, as it holds no state of its own.
    return jni::javaVM() ? &host : nullptr;
}

}  // namespace engine

// The library's load hook: keeps the VM for host calls.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    // JNI_ERR makes the Java side's library load fail.
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    engine::jni::setJavaVM(vm, env);
    engine::keepFreedMemory();
    engine::logLine(engine::LogLevel::Debug, "tenrooms", "host: loaded into a JavaVM");
    return JNI_VERSION_1_6;
}
