# The level runtime's documents, element matching and change lists.
tenrooms_test(game_levelxml_tests game/levelxml_test.cpp)
