# Tool tests: assetgen's sound synthesizer and encoders, and its record of what it made.
tenrooms_test(tools_sound_tests tools/sound_test.cpp)
target_link_libraries(tools_sound_tests PRIVATE soundsynth PkgConfig::SDL2 PkgConfig::SDL2_MIXER)

# levelcheck on fixture rooms: each mistake it exists to catch, at its file and line.
tenrooms_test(tools_levelcheck_tests tools/levelcheck_test.cpp)
target_link_libraries(tools_levelcheck_tests PRIVATE levelcheck_lib)
# The command line: a folder without rooms is an error, and so is a room with one.
add_test(NAME levelcheck_refuses_no_rooms
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:levelcheck>
                 "-DARGS=--assets;${CMAKE_CURRENT_LIST_DIR}/levelcheck"
                 "-DSAYS=error: no rooms here"
                 -P ${CMAKE_CURRENT_LIST_DIR}/../desktop/expect_failure.cmake)
add_test(NAME levelcheck_reports_a_broken_room
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:levelcheck>
                 "-DARGS=--assets;${CMAKE_CURRENT_LIST_DIR}/levelcheck/broken;--level;1"
                 "-DSAYS=/broken/guanka/guankapz1.xml:4: level 1: error: object list entry <hezl>"
                 -P ${CMAKE_CURRENT_LIST_DIR}/../desktop/expect_failure.cmake)

# assetgen itself on a small source folder: what its record may and may not vouch for.
tenrooms_test(tools_assetgen_tests tools/assetgen_test.cpp)
target_link_libraries(tools_assetgen_tests PRIVATE assetgencache)
target_compile_definitions(tools_assetgen_tests PRIVATE ASSETGEN_PROGRAM="$<TARGET_FILE:assetgen>")
add_dependencies(tools_assetgen_tests assetgen)

# levelcheck --explore plays every shipped room: each has a way out and no soft-lock, and
# the search ends within its bounds (a bound reached leaves the locks unjudged: a failure).
foreach(room RANGE 1 10)
  add_test(NAME levelcheck_explore_room${room}
           COMMAND levelcheck --assets ${TENROOMS_RES_DIR} --explore --level ${room}
                   --max-states 10000 --max-seconds 1200)
  # Room 10 with its trips to rooms 6 and 9 is the largest: some 4,700 states, minutes.
  set_tests_properties(levelcheck_explore_room${room} PROPERTIES
                       ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy"
                       TIMEOUT 1500
                       LABELS explore
                       # started first: room 10 alone takes most of the suite's time
                       COST 600
                       FAIL_REGULAR_EXPRESSION "soft-locks not judged")
endforeach()

# The way out it prints plays as a walkthrough and leaves the room.
add_test(NAME levelcheck_explore_way_plays
         COMMAND ${CMAKE_COMMAND} -DLEVELCHECK=$<TARGET_FILE:levelcheck>
                 -DTENROOMS=$<TARGET_FILE:tenrooms> -DASSETS=${TENROOMS_RES_DIR} -DLEVEL=8
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/explore-way-room8
                 -P ${CMAKE_CURRENT_LIST_DIR}/explore_way_plays.cmake)

# The walkthrough words for the game's controls on room 1 (English), and a tap by name
# that cannot reach its node (an item while the drawer is closed) failing at its line.
add_test(NAME walkthrough_words_room1
         COMMAND tenrooms --level 1 --lang EN
                 --play ${CMAKE_CURRENT_LIST_DIR}/walkthroughs/room1_words.play
                 --data-dir ${CMAKE_CURRENT_BINARY_DIR}/words-room1-data)
add_test(NAME walkthrough_words_room1_fresh
         COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/words-room1-data
                 ${CMAKE_CURRENT_BINARY_DIR}/covered-room1-data)
set_tests_properties(walkthrough_words_room1_fresh PROPERTIES FIXTURES_SETUP words_room1_data)
set_tests_properties(walkthrough_words_room1 PROPERTIES FIXTURES_REQUIRED words_room1_data
                     ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
add_test(NAME walkthrough_tap_cannot_reach_its_node
         COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tenrooms>
                 "-DARGS=--level;1;--lang;EN;--play;${CMAKE_CURRENT_LIST_DIR}/walkthroughs/room1_covered.play;--data-dir;${CMAKE_CURRENT_BINARY_DIR}/covered-room1-data"
                 "-DSAYS=room1_covered.play: line 21: tap yaoshi_wp: nothing takes a tap on it \\(it is hidden\\)"
                 -P ${CMAKE_CURRENT_LIST_DIR}/../desktop/expect_failure.cmake)
set_tests_properties(walkthrough_tap_cannot_reach_its_node PROPERTIES
                     FIXTURES_REQUIRED words_room1_data)
