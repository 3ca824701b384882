# Start-up, audio service and saved settings (the host bridge lists its own files).
list(APPEND GAME_SOURCES
  app/AudioHandler.cpp
  app/GameApplication.cpp
  app/GameKeys.cpp
)
