# Sources of Classes/app.
list(APPEND GAME_SOURCES
  # Host-activity bridge.
  app/ControllerBridage.cpp
  app/LinkSettings.cpp
  app/LocalUtil.cpp
)

# The phone library's native methods: only in libtenrooms.so (Classes/CMakeLists.txt).
set(PHONE_SOURCES app/PhoneEntry.cpp)

# The native call-back is exported under the JNI name of the host class, so
# its symbol is fixed by the build setting TENROOMS_HOST_CLASS (engine/platform).
string(REPLACE "_" "_1" _tenrooms_jni_mangled "${TENROOMS_HOST_CLASS}")
string(REPLACE "/" "_" _tenrooms_jni_mangled "${_tenrooms_jni_mangled}")
if(TENROOMS_HAVE_JNI)
  set_source_files_properties(app/ControllerBridage.cpp PROPERTIES
    INCLUDE_DIRECTORIES "${TENROOMS_JNI_INCLUDE_DIRS}"
    COMPILE_DEFINITIONS "TENROOMS_HAVE_JNI=1;TENROOMS_JNI_PREFIX=Java_${_tenrooms_jni_mangled}_")
endif()
