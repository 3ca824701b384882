# The shipped rooms: content checks, and a walkthrough of each room played to its end
# headless in every language. Each walkthrough starts from a data directory cleared by
# its set-up test and leaves its screenshots in rooms/<name>/ of the build tree.
tenrooms_test(rooms_content_tests rooms/rooms_content_test.cpp)
target_link_libraries(rooms_content_tests PRIVATE levelcheck_lib)

# One walkthrough test NAME: `tenrooms ARGS... --play PLAY` on its own cleared data
# directory (the build tree's NAME/), its screenshots in rooms/NAME/.
function(tenrooms_walkthrough name play)
  set(shots ${CMAKE_CURRENT_BINARY_DIR}/rooms/${name})
  file(MAKE_DIRECTORY ${shots})
  add_test(NAME ${name}_clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set_tests_properties(${name}_clear PROPERTIES FIXTURES_SETUP ${name}_data)
  add_test(NAME ${name}
           COMMAND tenrooms ${ARGN}
                   --play ${play}
                   --data-dir ${CMAKE_CURRENT_BINARY_DIR}/${name}
                   --shot ${shots}/last.png
           WORKING_DIRECTORY ${shots})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_data
                       ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
endfunction()

# Rooms 4 and 9 deal tiles at random, so they play from a fixed seed; their
# walkthroughs know where that seed puts each tile.
set(room4_args --seed 4)
set(room9_args --seed 9)
foreach(room 1 2 3 4 5 6 7 8 9)
  foreach(lang CN EN JP TW)
    tenrooms_walkthrough(room${room}_${lang} ${CMAKE_CURRENT_LIST_DIR}/room${room}.play
                         --level ${room} --lang ${lang} ${room${room}_args})
  endforeach()
endforeach()

# Screenshots of the English walkthroughs against the reference pictures.
tenrooms_test(rooms_screenshot_tests rooms/screenshots_test.cpp)
target_compile_definitions(rooms_screenshot_tests PRIVATE
  TENROOMS_SHOTS_DIR="${CMAKE_CURRENT_BINARY_DIR}/rooms")
set_tests_properties(room1_EN room2_EN PROPERTIES FIXTURES_SETUP room_shots)
set_tests_properties(rooms_screenshot_tests PROPERTIES FIXTURES_REQUIRED room_shots)

# Room 6: the room's saved copy (written by its exit) checked against the preset copy
# that room 10 lays over it. room_return_test.cpp plays rooms 6 and 9 restored from their
# presets, and checks room 9's preset against the saved copy its door makes.
foreach(lang CN EN JP TW)
  set(name room6_${lang})
  set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${name}_saved)
  add_test(NAME ${name}_preset_matches_play
           COMMAND ${CMAKE_COMMAND} -E compare_files
                   ${TENROOMS_RES_DIR}/guanka/guankasysbak6.xml
                   ${CMAKE_CURRENT_BINARY_DIR}/${name}/guankapzBak6.xml)
  set_tests_properties(${name}_preset_matches_play PROPERTIES FIXTURES_REQUIRED "${name}_data;${name}_saved")
endforeach()
tenrooms_test(rooms_return_tests rooms/room_return_test.cpp)
target_link_libraries(rooms_return_tests PRIVATE playdriver)
target_compile_definitions(rooms_return_tests PRIVATE TENROOMS_ROOMS_BUILD_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# Room 10: the finale's hub, in every language: room10.play goes through rooms 6 and 9
# and back to the end of the game; room10_trap.play enters the trap code first.
foreach(play room10 room10_trap)
  foreach(lang CN EN JP TW)
    tenrooms_walkthrough(${play}_${lang} ${CMAKE_CURRENT_LIST_DIR}/${play}.play
                         --level 10 --lang ${lang})
  endforeach()
endforeach()

# Several fingers at once, as a phone sends them, in every language: the sliding
# picture of room 4 and the gauge cabinet of room 9 (from the seeds their walkthroughs
# know), and the push board of room 10.
foreach(lang CN EN JP TW)
  tenrooms_walkthrough(room4_fingers_${lang} ${CMAKE_CURRENT_LIST_DIR}/room4_fingers.play
                       --level 4 --lang ${lang} ${room4_args})
  tenrooms_walkthrough(room9_fingers_${lang} ${CMAKE_CURRENT_LIST_DIR}/room9_fingers.play
                       --level 9 --lang ${lang} ${room9_args})
  tenrooms_walkthrough(room10_fingers_${lang} ${CMAKE_CURRENT_LIST_DIR}/room10_fingers.play
                       --level 10 --lang ${lang})
endforeach()

# The whole game from the title screen, in every language: the language is picked on
# the title screen's panel, ahead of game.play, in a script written into the build tree.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/game.play)
file(READ ${CMAKE_CURRENT_LIST_DIR}/game.play game_play)
set(game_button_CN 0)
set(game_button_EN 1)
set(game_button_JP 2)
set(game_button_TW 3)
foreach(lang CN EN JP TW)
  set(name game_${lang})
  set(button tes${game_button_${lang}})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.play
       "# The language picked on the title screen, then game.play.\n"
       "tap yuyan_4\nwait 0.5\nexpect visible ${button}\ntap ${button}\nwait 0.5\n"
       "expect key yuyan ${lang}\nshot game-language.png\n"
       "tap yuyan_4\nwait 0.5\nexpect hidden shu\n\n${game_play}")
  tenrooms_walkthrough(${name} ${CMAKE_CURRENT_BINARY_DIR}/${name}.play --seed 4)
endforeach()
# End of the whole game.
