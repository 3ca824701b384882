# Start-up: the application that brings the game up and runs the title screen.
list(APPEND GAME_SOURCES
  app/GameApplication.cpp
)
