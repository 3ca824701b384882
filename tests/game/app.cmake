tenrooms_test(game_app_tests game/app_test.cpp)
