# Host-bridge tests against a real JVM.

# The host-call layer without a JVM: desktop host, open-URL, text, settings.
tenrooms_test(host_test ${CMAKE_CURRENT_SOURCE_DIR}/jni/host_test.cpp)
# The phone library's thread rule: the game thread, the touch queue, refusals.
tenrooms_test(phone_thread_test ${CMAKE_CURRENT_SOURCE_DIR}/jni/phone_thread_test.cpp)

# The bridge inside a JVM: javac builds a stand-in host class (named after the
# build's TENROOMS_HOST_CLASS, so the native call-back resolves) and a bare
# class; java loads the test library, whose native entry runs the GoogleTest
# cases of jvm_bridge_test.cpp on the JVM's main thread.
if(TENROOMS_HAVE_JNI AND NOT ANDROID)
  find_package(Java QUIET COMPONENTS Development Runtime)
endif()
if(NOT TENROOMS_HAVE_JNI OR NOT Java_JAVAC_EXECUTABLE)
  message(WARNING "No JDK: the JVM bridge test is not built (scripts/install-deps installs one)")
  return()
endif()

# java from the same JDK as javac, so the class files are of a version it runs.
get_filename_component(_jni_javac_real "${Java_JAVAC_EXECUTABLE}" REALPATH)
get_filename_component(_jni_jdk_bin "${_jni_javac_real}" DIRECTORY)
if(EXISTS "${_jni_jdk_bin}/java")
  set(TENROOMS_JAVA "${_jni_jdk_bin}/java")
else()
  set(TENROOMS_JAVA "${Java_JAVA_EXECUTABLE}")
endif()

set(_jni_out "${CMAKE_CURRENT_BINARY_DIR}/jni")
if(TENROOMS_HOST_CLASS MATCHES "/")
  string(REGEX REPLACE "/[^/]+$" "" _jni_pkg_path "${TENROOMS_HOST_CLASS}")
  string(REGEX REPLACE "^.*/" "" HOST_SIMPLE_NAME "${TENROOMS_HOST_CLASS}")
  string(REPLACE "/" "." _jni_pkg "${_jni_pkg_path}")
  set(HOST_PACKAGE_LINE "package ${_jni_pkg};\n")
  set(_jni_bare_class "${_jni_pkg_path}/BareActivity")
  set(_jni_src_dir "${_jni_out}/src/${_jni_pkg_path}")
else()
  set(HOST_SIMPLE_NAME "${TENROOMS_HOST_CLASS}")
  set(HOST_PACKAGE_LINE "")
  set(_jni_bare_class "BareActivity")
  set(_jni_src_dir "${_jni_out}/src")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/jni/java/HostActivity.java.in
               ${_jni_src_dir}/${HOST_SIMPLE_NAME}.java @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/jni/java/BareActivity.java.in
               ${_jni_src_dir}/BareActivity.java @ONLY)

set(_jni_app_sources
  ${_jni_src_dir}/${HOST_SIMPLE_NAME}.java
  ${_jni_src_dir}/BareActivity.java
  ${CMAKE_CURRENT_SOURCE_DIR}/jni/java/JvmBridgeMain.java)
set(_jni_stamp "${_jni_out}/classes.stamp")
add_custom_command(OUTPUT ${_jni_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_jni_out}/app ${_jni_out}/boot
  COMMAND ${Java_JAVAC_EXECUTABLE} -encoding UTF-8 -Xlint:all -Werror -d ${_jni_out}/app
          ${_jni_app_sources}
  COMMAND ${Java_JAVAC_EXECUTABLE} -encoding UTF-8 -Xlint:all -Werror -d ${_jni_out}/boot
          ${CMAKE_CURRENT_SOURCE_DIR}/jni/java/Boot.java
  COMMAND ${CMAKE_COMMAND} -E touch ${_jni_stamp}
  DEPENDS ${_jni_app_sources} ${CMAKE_CURRENT_SOURCE_DIR}/jni/java/Boot.java
  COMMENT "javac: JVM bridge test classes")
add_custom_target(tenrooms_jni_java ALL DEPENDS ${_jni_stamp})

# The native side: a shared library with the whole game and engine, as on the phone.
add_library(tenrooms_jni_test SHARED ${CMAKE_CURRENT_SOURCE_DIR}/jni/jvm_bridge_test.cpp)
target_link_libraries(tenrooms_jni_test PRIVATE game engine GTest::gtest GTest::gmock)
target_include_directories(tenrooms_jni_test PRIVATE ${TENROOMS_JNI_INCLUDE_DIRS} ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tenrooms_jni_test PRIVATE
  TENROOMS_TEST_HOST_CLASS="${TENROOMS_HOST_CLASS}"
  TENROOMS_TEST_BARE_CLASS="${_jni_bare_class}")
add_dependencies(tenrooms_jni_test tenrooms_jni_java)

# -Xcheck:jni makes the JVM check every JNI call the library makes; its
# warnings (a call with an exception pending, leaked local frames) fail the test.
add_test(NAME jvm_bridge_test
  COMMAND ${TENROOMS_JAVA} -Xcheck:jni -cp ${_jni_out}/boot Boot ${_jni_out}/app
          $<TARGET_FILE:tenrooms_jni_test>)
set(_jni_env "")
if(TENROOMS_SANITIZE)
  # The library is instrumented but java is not: the sanitizer runtime must be
  # loaded first. The JVM uses SIGSEGV itself and keeps memory to the end.
  # It must be the compiler's own: gcc's libasan.so, clang's libclang_rt.asan
  # (clang can also find gcc's, which lacks what clang's code calls).
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(_jni_rt_names libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so libclang_rt.asan.so)
  else()
    set(_jni_rt_names libasan.so)
  endif()
  set(_jni_rt_dir "")
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                    OUTPUT_VARIABLE _jni_rt_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  foreach(_jni_rt ${_jni_rt_names})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_jni_rt}
                    OUTPUT_VARIABLE _jni_rt_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${_jni_rt_path}" AND EXISTS "${_jni_rt_path}")
      break()
    endif()
    set(_jni_rt_path "${_jni_rt_dir}/${_jni_rt}")
    if(_jni_rt_dir AND EXISTS "${_jni_rt_path}")
      break()
    endif()
    set(_jni_rt_path "")
  endforeach()
  if(_jni_rt_path)
    list(APPEND _jni_env "LD_PRELOAD=${_jni_rt_path}"
         "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0")
  else()
    message(WARNING "No sanitizer runtime to preload: the JVM tests are skipped in this build")
    set_tests_properties(jvm_bridge_test PROPERTIES DISABLED TRUE)
    set(_jni_no_runtime ON)
  endif()
endif()
set_tests_properties(jvm_bridge_test PROPERTIES
  ENVIRONMENT "${_jni_env}"
  FAIL_REGULAR_EXPRESSION "WARNING in native method|FATAL ERROR in native method")

# The phone library in a JVM, as a host activity loads it: a stand-in host
# activity (named after TENROOMS_HOST_CLASS) loads libtenrooms.so with
# System.loadLibrary and drives it through the native methods alone: it plays
# the title screen into room 1 and reads the store back; it touches from other
# threads and makes the other calls from one; and, with a GL context of its own
# current, compares each room's entry drawn with GL against software.
if(TARGET tenrooms_phone)
  set(_phone_out "${CMAKE_CURRENT_BINARY_DIR}/jni-phone")
  if(TENROOMS_HOST_CLASS MATCHES "/")
    set(_phone_src "${_phone_out}/src/${_jni_pkg_path}")
    set(_phone_helper_class "${_jni_pkg_path}/NativeHelper")
  else()
    set(_phone_src "${_phone_out}/src")
    set(_phone_helper_class "NativeHelper")
  endif()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/jni/java/PhoneHost.java.in
                 ${_phone_src}/${HOST_SIMPLE_NAME}.java @ONLY)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/jni/java/NativeHelper.java.in
                 ${_phone_src}/NativeHelper.java @ONLY)
  set(_phone_java ${_phone_src}/${HOST_SIMPLE_NAME}.java ${_phone_src}/NativeHelper.java)
  set(_phone_stamp "${_phone_out}/classes.stamp")
  add_custom_command(OUTPUT ${_phone_stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_phone_out}/classes
    COMMAND ${Java_JAVAC_EXECUTABLE} -encoding UTF-8 -Xlint:all -Werror -d ${_phone_out}/classes
            ${_phone_java}
    COMMAND ${CMAKE_COMMAND} -E touch ${_phone_stamp}
    DEPENDS ${_phone_java}
    COMMENT "javac: the host activity stand-in")
  add_custom_target(tenrooms_phone_java ALL DEPENDS ${_phone_stamp})
  add_dependencies(tenrooms_phone_java tenrooms_phone)

  # The stand-in's native helper: stderr capture, and an EGL context where EGL is.
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(TENROOMS_HELPER_EGL QUIET IMPORTED_TARGET egl glesv2)
  endif()
  add_library(tenrooms_jni_helper SHARED ${CMAKE_CURRENT_SOURCE_DIR}/jni/native_helper.cpp)
  target_include_directories(tenrooms_jni_helper PRIVATE ${TENROOMS_JNI_INCLUDE_DIRS})
  target_compile_definitions(tenrooms_jni_helper PRIVATE
    TENROOMS_HELPER_CLASS="${_phone_helper_class}")
  if(TENROOMS_HELPER_EGL_FOUND)
    target_compile_definitions(tenrooms_jni_helper PRIVATE TENROOMS_HELPER_GL=1)
    target_link_libraries(tenrooms_jni_helper PRIVATE PkgConfig::TENROOMS_HELPER_EGL)
  else()
    target_compile_definitions(tenrooms_jni_helper PRIVATE TENROOMS_HELPER_GL=0)
    message(WARNING "No EGL or GL ES 2: the Java host test on GL is not built "
                    "(scripts/install-deps installs them)")
  endif()
  add_dependencies(tenrooms_phone_java tenrooms_jni_helper)

  string(REPLACE "/" "." _phone_main "${TENROOMS_HOST_CLASS}")
  set(_phone_data "${CMAKE_CURRENT_BINARY_DIR}/jvm-host-data")
  add_test(NAME jvm_host_test_fresh_data
           COMMAND ${CMAKE_COMMAND} -E rm -rf ${_phone_data} ${_phone_data}-threads
                   ${_phone_data}-threads-stderr.txt ${_phone_data}-gl ${_phone_data}-gl-frames)
  set_tests_properties(jvm_host_test_fresh_data PROPERTIES FIXTURES_SETUP jvm_host_data)
  set(_phone_java_cmd ${TENROOMS_JAVA} -Xcheck:jni -Djava.awt.headless=true
      -Djava.library.path=$<TARGET_FILE_DIR:tenrooms_phone>
      -Dtenrooms.helper=$<TARGET_FILE:tenrooms_jni_helper>
      -cp ${_phone_out}/classes ${_phone_main} ${TENROOMS_RES_DIR})
  set(_phone_env ${_jni_env} "SDL_VIDEODRIVER=dummy" "SDL_AUDIODRIVER=dummy")
  set(_phone_tests jvm_host_test jvm_host_threads_test)
  add_test(NAME jvm_host_test COMMAND ${_phone_java_cmd} ${_phone_data} play)
  add_test(NAME jvm_host_threads_test COMMAND ${_phone_java_cmd} ${_phone_data}-threads threads)
  if(TENROOMS_HELPER_EGL_FOUND)
    # Mesa's software driver, so the frames are the same on every machine.
    add_test(NAME jvm_host_gl_test COMMAND ${_phone_java_cmd} ${_phone_data}-gl gl)
    list(APPEND _phone_tests jvm_host_gl_test)
  endif()
  foreach(_t ${_phone_tests})
    set(_env ${_phone_env})
    if(_t STREQUAL "jvm_host_gl_test")
      list(APPEND _env "LIBGL_ALWAYS_SOFTWARE=1")
    endif()
    set_tests_properties(${_t} PROPERTIES
      FIXTURES_REQUIRED jvm_host_data
      ENVIRONMENT "${_env}"
      FAIL_REGULAR_EXPRESSION "WARNING in native method|FATAL ERROR in native method|FAIL ")
    if(_jni_no_runtime)
      set_tests_properties(${_t} PROPERTIES DISABLED TRUE)
    endif()
  endforeach()
endif()
