# Sources of Classes/minigames.
list(APPEND GAME_SOURCES
  minigames/Placeholder.cpp
)
