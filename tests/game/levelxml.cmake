# The level runtime's documents, element matching and change lists.
tenrooms_test(game_levelxml_tests game/levelxml_test.cpp)
# A room's saved copy when saves fail or the copy cannot be read.
tenrooms_test(game_savedcopy_tests game/savedcopy_test.cpp)
