# The in-level HUD over a fixture room (fixtures/hudroom).
tenrooms_test(game_hud_tests game/hud_test.cpp)
