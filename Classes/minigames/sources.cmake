# Sources of Classes/minigames.
list(APPEND GAME_SOURCES
  # The mini-game layer: loading, sub-game selection, listeners, touch routing.
  minigames/gamexiao.cpp
  # The puzzles on the layer: nodes moved, shown and reported.
  minigames/gamexiaoPuzzles.cpp
  minigames/gamexiaoTicTacToe.cpp
  minigames/gamexiaoWheels.cpp
  # Their rules, free of nodes.
  minigames/TicTacToe.cpp
  minigames/DigitWheels.cpp
  # The level content they read: wheel answers, the tile pattern.
  minigames/MiniGameTable.cpp
)
