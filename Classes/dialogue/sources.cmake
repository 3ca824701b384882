# Sources of Classes/dialogue.
list(APPEND GAME_SOURCES
  dialogue/Placeholders.cpp
)
