# Sources of Classes/minigames.
list(APPEND GAME_SOURCES
  # The mini-game layer: loading, sub-game selection, listeners, touch routing.
  minigames/gamexiao.cpp
  # The puzzles on the layer: nodes moved, shown and reported.
  minigames/gamexiaoTicTacToe.cpp
  minigames/gamexiaoWheels.cpp
  minigames/gamexiaoSliding.cpp
  minigames/gamexiaoWater.cpp
  minigames/gamexiaoPush.cpp
  # Their rules, free of nodes.
  minigames/TicTacToe.cpp
  minigames/DigitWheels.cpp
  minigames/SlidingPicture.cpp
  minigames/WaterGauge.cpp
  minigames/PushPuzzle.cpp
  # The level content they read: wheel answers, the tile pattern.
  minigames/MiniGameTable.cpp
  # Their shared random numbers and the seed that fixes them.
  minigames/MiniRandom.cpp
)
