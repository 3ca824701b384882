# The start screen, its language choice and the level select.
tenrooms_test(game_menus_tests game/menus_test.cpp game/menus_language_test.cpp
              game/menus_select_test.cpp)

# The real program walks from the title screen into room 1, headless, on a
# fresh data directory, with the device language coming from the locale.
set(_start_to_level1_data ${CMAKE_CURRENT_BINARY_DIR}/start_to_level1-data)
add_test(NAME start_to_level1_fresh_data
         COMMAND ${CMAKE_COMMAND} -E rm -rf ${_start_to_level1_data})
set_tests_properties(start_to_level1_fresh_data PROPERTIES FIXTURES_SETUP start_to_level1_data)
add_test(NAME start_to_level1
         COMMAND tenrooms --play ${CMAKE_CURRENT_LIST_DIR}/../rooms/start_to_level1.play
                 --data-dir ${_start_to_level1_data}
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(start_to_level1 PROPERTIES
  FIXTURES_REQUIRED start_to_level1_data
  ENVIRONMENT "LANG=en_US.UTF-8;LC_ALL=;LC_MESSAGES=;SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
