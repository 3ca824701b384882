tenrooms_test(game_startup_tests game/startup_test.cpp)
