# The mini-game layer inside a level scene (fixture room in fixtures/minigame/).
tenrooms_test(game_minigame_tests game/minigame_test.cpp)
# The puzzles: their rules, and each played on its fixture (fixtures/puzzles/).
tenrooms_test(game_puzzle_tests game/minigame_tictactoe_test.cpp game/minigame_wheels_test.cpp
               game/minigame_sliding_test.cpp game/minigame_water_test.cpp
               game/minigame_push_test.cpp)

# Each puzzle played to its end by the real program with the headless driver, on
# the fixture room (fixtures/puzzles/*.play). Screenshots go to puzzles/<name>/.
set(puzzle_fixture ${CMAKE_CURRENT_LIST_DIR}/fixtures/puzzles)
set(puzzle_assets ${CMAKE_CURRENT_BINARY_DIR}/puzzle-assets)
add_test(NAME puzzle_assets
         COMMAND ${CMAKE_COMMAND} -DRES=${TENROOMS_RES_DIR} -DFIXTURE=${puzzle_fixture}
                 -DOUT=${puzzle_assets} -P ${puzzle_fixture}/assets.cmake)
set_tests_properties(puzzle_assets PROPERTIES FIXTURES_SETUP puzzle_assets)

# name level [extra options]
function(puzzle_walkthrough name level)
  set(shots ${CMAKE_CURRENT_BINARY_DIR}/puzzles/${name})
  file(MAKE_DIRECTORY ${shots})
  add_test(NAME puzzle_${name}_clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${shots}/data)
  set_tests_properties(puzzle_${name}_clear PROPERTIES FIXTURES_SETUP puzzle_${name}_data)
  add_test(NAME puzzle_${name}
           COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
                   $<TARGET_FILE:tenrooms> --level ${level} --assets ${puzzle_assets}
                   --data-dir ${shots}/data --play ${puzzle_fixture}/${name}.play ${ARGN}
           WORKING_DIRECTORY ${shots})
  set_tests_properties(puzzle_${name} PROPERTIES FIXTURES_REQUIRED "puzzle_assets;puzzle_${name}_data")
endfunction()

puzzle_walkthrough(tictactoe 3)
puzzle_walkthrough(wheels3 3)
puzzle_walkthrough(wheels7 7)
puzzle_walkthrough(sliding 4 --seed 7)
puzzle_walkthrough(water 9 --seed 9)
puzzle_walkthrough(push 10)

# A seed that is no whole number from 0 up is refused before anything runs.
add_test(NAME puzzle_seed_refused COMMAND tenrooms --seed -3 --headless --frames 1)
set_tests_properties(puzzle_seed_refused PROPERTIES
                     PASS_REGULAR_EXPRESSION "--seed needs a whole number from 0 up, not '-3'")
