tenrooms_test(game_startup_tests game/startup_test.cpp)
# The store as the start screen leaves it: first-run defaults, the host's language.
tenrooms_test(game_startup_store_tests game/startup_store_test.cpp)
