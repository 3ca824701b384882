# The mini-game layer inside a level scene (fixture room in fixtures/minigame/).
tenrooms_test(game_minigame_tests game/minigame_test.cpp)
