# Start-up: the application that brings the game up and runs the title screen.
list(APPEND GAME_SOURCES
  app/GameApplication.cpp
)

# The phone library's thread rule, in the game library so tests can reach it.
list(APPEND GAME_SOURCES
  app/PhoneThread.cpp
)
