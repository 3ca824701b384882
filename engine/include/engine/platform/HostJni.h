// The JavaVM the library is loaded into, kept for host calls over JNI.
//
// JNI_OnLoad (exported by the engine library) stores it; when it is present
// the JNI backend is the active host. Include only where jni.h is available
// (the build adds its include path to the files that need it).
#pragma once

#include <jni.h>

namespace engine::jni {

// Keeps the VM (JNI_OnLoad calls this; nullptr forgets it). With `env` from a
// thread that Java started, the class loader of the host class is kept too,
// so threads attached later can still find classes of the app.
void setJavaVM(JavaVM* vm, JNIEnv* env = nullptr);
JavaVM* javaVM();

// The environment of the calling thread; attaches the thread (detached again
// when it ends) if needed. nullptr without a VM or when attaching fails.
JNIEnv* currentEnv();

}  // namespace engine::jni
