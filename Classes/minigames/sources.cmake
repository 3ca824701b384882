# Sources of Classes/minigames.
list(APPEND GAME_SOURCES
  # The mini-game layer: loading, sub-game selection, listeners, touch routing.
  minigames/gamexiao.cpp
  # The puzzle rules it routes to.
  minigames/gamexiaoPuzzles.cpp
)
