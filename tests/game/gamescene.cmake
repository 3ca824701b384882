# The level scene: loading, the interpreter, view state, level end (fixture rooms in
# fixtures/rooms/, one behaviour each).
tenrooms_test(game_gamescene_tests
  game/gamescene_test.cpp
  game/gamescene_rules_test.cpp
  game/gamescene_view_test.cpp
  game/gamescene_end_test.cpp)
