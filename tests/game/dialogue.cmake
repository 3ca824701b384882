# The dialogue layer and the keypad code lock.
tenrooms_test(game_dialogue_tests game/dialogue_test.cpp)
tenrooms_test(game_codelock_tests game/codelock_test.cpp)
