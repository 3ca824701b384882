# The shipped rooms: content checks, and a walkthrough of each room played to its end
# headless in every language. Each walkthrough starts from a data directory cleared by
# its set-up test and leaves its screenshots in rooms/<room>_<language>/ of the build tree.
tenrooms_test(rooms_content_tests rooms/rooms_content_test.cpp)
target_link_libraries(rooms_content_tests PRIVATE levelcheck_lib)

foreach(room 1 2 3)
  foreach(lang CN EN JP TW)
    set(name room${room}_${lang})
    set(shots ${CMAKE_CURRENT_BINARY_DIR}/rooms/${name})
    file(MAKE_DIRECTORY ${shots})
    add_test(NAME ${name}_clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/${name})
    set_tests_properties(${name}_clear PROPERTIES FIXTURES_SETUP ${name}_data)
    add_test(NAME ${name}
             COMMAND tenrooms --level ${room} --lang ${lang}
                     --play ${CMAKE_CURRENT_LIST_DIR}/room${room}.play
                     --data-dir ${CMAKE_CURRENT_BINARY_DIR}/${name}
                     --shot ${shots}/last.png
             WORKING_DIRECTORY ${shots})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_data
                         ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
  endforeach()
endforeach()

# Rooms 4 and 5: the same walkthroughs. Room 4 deals its picture tiles at random, so
# it plays from a fixed seed; its walkthrough knows where that seed puts each tile.
set(room4_args --seed 4)
set(room5_args)
foreach(room 4 5)
  foreach(lang CN EN JP TW)
    set(name room${room}_${lang})
    set(shots ${CMAKE_CURRENT_BINARY_DIR}/rooms/${name})
    file(MAKE_DIRECTORY ${shots})
    add_test(NAME ${name}_clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/${name})
    set_tests_properties(${name}_clear PROPERTIES FIXTURES_SETUP ${name}_data)
    add_test(NAME ${name}
             COMMAND tenrooms --level ${room} --lang ${lang} ${room${room}_args}
                     --play ${CMAKE_CURRENT_LIST_DIR}/room${room}.play
                     --data-dir ${CMAKE_CURRENT_BINARY_DIR}/${name}
                     --shot ${shots}/last.png
             WORKING_DIRECTORY ${shots})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_data
                         ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
  endforeach()
endforeach()
# End of rooms 4 and 5.

# Room 7: the same walkthrough in every language.
foreach(lang CN EN JP TW)
  set(name room7_${lang})
  set(shots ${CMAKE_CURRENT_BINARY_DIR}/rooms/${name})
  file(MAKE_DIRECTORY ${shots})
  add_test(NAME ${name}_clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set_tests_properties(${name}_clear PROPERTIES FIXTURES_SETUP ${name}_data)
  add_test(NAME ${name}
           COMMAND tenrooms --level 7 --lang ${lang}
                   --play ${CMAKE_CURRENT_LIST_DIR}/room7.play
                   --data-dir ${CMAKE_CURRENT_BINARY_DIR}/${name}
                   --shot ${shots}/last.png
           WORKING_DIRECTORY ${shots})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_data
                       ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
endforeach()
# End of room 7.

# Room 10: the finale's hub, in every language.
foreach(lang CN EN JP TW)
  set(name room10_${lang})
  set(shots ${CMAKE_CURRENT_BINARY_DIR}/rooms/${name})
  file(MAKE_DIRECTORY ${shots})
  add_test(NAME ${name}_clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set_tests_properties(${name}_clear PROPERTIES FIXTURES_SETUP ${name}_data)
  add_test(NAME ${name}
           COMMAND tenrooms --level 10 --lang ${lang}
                   --play ${CMAKE_CURRENT_LIST_DIR}/room10.play
                   --data-dir ${CMAKE_CURRENT_BINARY_DIR}/${name}
                   --shot ${shots}/last.png
           WORKING_DIRECTORY ${shots})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_data
                       ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
endforeach()
# End of room 10.
