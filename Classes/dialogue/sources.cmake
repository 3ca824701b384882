# Sources of Classes/dialogue.
list(APPEND GAME_SOURCES
  # The typed-out dialogue layer.
  dialogue/Gameduihua.cpp
  # The keypad code lock and its answer table.
  dialogue/Inputrd.cpp
  dialogue/MimaTable.cpp
)
