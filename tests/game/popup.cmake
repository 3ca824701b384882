# The in-level pop-up and the hint flow over a fixture room with the HUD.
tenrooms_test(game_popup_tests game/popup_test.cpp)
