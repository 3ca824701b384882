# Sources of Classes/core: what every subsystem of the game uses.
list(APPEND GAME_SOURCES
  # The audio service every screen plays through.
  core/AudioHandler.cpp
  # The store's keys and the first-run defaults.
  core/GameKeys.cpp
  # The level runtime's documents: loading, sections, typed reads and writes, saving.
  core/LevelXml.cpp
  # The way back to the title screen for the layers below the menus.
  core/TitleScreen.cpp
  # Host-activity bridge: ads, the rewarded video, sharing and links; the device language.
  core/ControllerBridage.cpp
  core/LinkSettings.cpp
  core/LocalUtil.cpp
)

# The native call-back is exported under the JNI name of the host class, so
# its symbol is fixed by the build setting TENROOMS_HOST_CLASS (engine/platform).
# The phone library (Classes/CMakeLists.txt) uses the same name.
string(REPLACE "_" "_1" _tenrooms_jni_mangled "${TENROOMS_HOST_CLASS}")
string(REPLACE "/" "_" _tenrooms_jni_mangled "${_tenrooms_jni_mangled}")
if(TENROOMS_HAVE_JNI)
  set_source_files_properties(core/ControllerBridage.cpp PROPERTIES
    INCLUDE_DIRECTORIES "${TENROOMS_JNI_INCLUDE_DIRS}"
    COMPILE_DEFINITIONS "TENROOMS_HAVE_JNI=1;TENROOMS_JNI_PREFIX=Java_${_tenrooms_jni_mangled}_")
endif()
