# Sources of Classes/level.
list(APPEND GAME_SOURCES
  # Documents: level script, saved copy, hint script; matching and change lists.
  level/LevelXml.cpp
  level/Myxmlement.cpp
  level/ElementMatch.cpp
)
