# Sources of the platform module.

# --- Host calls (HostCall.h): the JNI backend, the desktop host, open-URL. ---
# The host activity's class is fixed at build time: the native call-back's
# exported symbol is named after it, and host calls look it up by default.
set(TENROOMS_HOST_CLASS "org/tenrooms/game/AppActivity" CACHE STRING
    "Java class of the host activity, slash form (a/b/C)")
if(NOT TENROOMS_HOST_CLASS MATCHES "^[A-Za-z_][A-Za-z0-9_]*(/[A-Za-z_][A-Za-z0-9_]*)*$")
  message(FATAL_ERROR "TENROOMS_HOST_CLASS \"${TENROOMS_HOST_CLASS}\" is not a slash-form "
                      "class name made of letters, digits and underscores")
endif()

# The JNI backend needs jni.h: the NDK has it on the phone, a JDK on the desktop.
if(ANDROID)
  set(_tenrooms_have_jni ON)
  set(_tenrooms_jni_includes "")
else()
  find_package(JNI QUIET COMPONENTS JVM)
  if(JNI_FOUND)
    set(_tenrooms_have_jni ON)
    set(_tenrooms_jni_includes "${JNI_INCLUDE_DIRS}")
  else()
    set(_tenrooms_have_jni OFF)
    set(_tenrooms_jni_includes "")
    message(WARNING "No JDK found (jni.h): the JNI host backend and its JVM test are left out. "
                    "scripts/install-deps installs one.")
  endif()
endif()
# Shared with Classes/ and tests/ (they are sibling directories).
set(TENROOMS_HAVE_JNI ${_tenrooms_have_jni} CACHE INTERNAL "The JNI host backend is built")
set(TENROOMS_JNI_INCLUDE_DIRS "${_tenrooms_jni_includes}" CACHE INTERNAL "Where jni.h lives")

list(APPEND ENGINE_SOURCES
  platform/HostCall.cpp
  platform/HostCallText.cpp
  platform/HostCallUrl.cpp
  platform/DesktopHost.cpp
  platform/DesktopHostUrl.cpp
)
set(_tenrooms_have_jni_value 0)
if(TENROOMS_HAVE_JNI)
  set(_tenrooms_have_jni_value 1)
  list(APPEND ENGINE_SOURCES platform/JniHost.cpp)
  set_source_files_properties(platform/JniHost.cpp PROPERTIES
    INCLUDE_DIRECTORIES "${TENROOMS_JNI_INCLUDE_DIRS}")
endif()
set(_tenrooms_host_defs "TENROOMS_HOST_CLASS_DEFAULT=\"${TENROOMS_HOST_CLASS}\""
                        "TENROOMS_HAVE_JNI=${_tenrooms_have_jni_value}")
set_source_files_properties(platform/HostCall.cpp PROPERTIES
  COMPILE_DEFINITIONS "${_tenrooms_host_defs}")
# --- end of host calls ---

# --- Application base and the desktop loop. ---
list(APPEND ENGINE_SOURCES
  platform/Application.cpp
  platform/DesktopLoop.cpp
  platform/FrameRenderers.cpp
  platform/PhoneLoop.cpp
)
