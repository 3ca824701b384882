# Sources of the audio module.
list(APPEND ENGINE_SOURCES
  audio/AlsaErrors.cpp
  audio/AudioEngine.cpp
  audio/AudioLength.cpp
  audio/MixerBackend.cpp
  audio/SilentBackend.cpp
)
