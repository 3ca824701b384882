# Hostile sizes in the files the game reads.
tenrooms_test(game_hostile_tests game/hostile_test.cpp)
