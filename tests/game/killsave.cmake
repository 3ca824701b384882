# Saves killed in the middle: the save driver and the test that kills it.
add_executable(save_loop game/save_loop.cpp)
target_link_libraries(save_loop PRIVATE game engine)
target_compile_definitions(save_loop PRIVATE TENROOMS_RES_DIR="${TENROOMS_RES_DIR}")
tenrooms_test(game_killsave_tests game/killsave_test.cpp)
target_compile_definitions(game_killsave_tests PRIVATE SAVE_LOOP="$<TARGET_FILE:save_loop>")
add_dependencies(game_killsave_tests save_loop)
