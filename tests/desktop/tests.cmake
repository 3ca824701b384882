# The desktop program and its walkthrough driver.
tenrooms_test(desktop_play_tests desktop/play_test.cpp)
target_link_libraries(desktop_play_tests PRIVATE playdriver)

# The real program, headless, playing a walkthrough of the engine demo.
add_test(NAME demo_walkthrough
         COMMAND tenrooms --demo --play ${CMAKE_CURRENT_LIST_DIR}/demo.play
                 --data-dir ${CMAKE_CURRENT_BINARY_DIR}/demo-data
                 --shot ${CMAKE_CURRENT_BINARY_DIR}/demo-walkthrough.png)

# A data directory that cannot be made (a 300-character name) is no reason to stop:
# the title screen runs with saving off and says so.
string(REPEAT "n" 300 long_name)
add_test(NAME unusable_data_dir
         COMMAND sh -c "\"$0\" --headless --frames 3 --data-dir \"$1\" 2>&1 && echo exit-0"
                 $<TARGET_FILE:tenrooms> ${CMAKE_CURRENT_BINARY_DIR}/${long_name}/data)
set_tests_properties(unusable_data_dir PROPERTIES
                     PASS_REGULAR_EXPRESSION "saving is off: the data directory .* cannot be used.*exit-0")

# The random-tap soak, short: a few hundred taps in every shipped room (entered at once,
# then again through the title screen and the level select after each way out), and one
# run from the title screen over all of them. Each starts from a fresh data directory.
function(tenrooms_monkey where)
  set(data ${CMAKE_CURRENT_BINARY_DIR}/monkey-${where})
  add_test(NAME monkey_${where}_clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${data})
  set_tests_properties(monkey_${where}_clear PROPERTIES FIXTURES_SETUP monkey_${where}_data)
  add_test(NAME monkey_${where} COMMAND tenrooms ${ARGN} --data-dir ${data}
                                        --shot ${data}-last.png)
  set_tests_properties(monkey_${where} PROPERTIES FIXTURES_REQUIRED monkey_${where}_data
                       ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy" TIMEOUT 600)
endfunction()
foreach(room RANGE 1 10)
  if(EXISTS ${TENROOMS_RES_DIR}/guanka/MainScene${room}.csb)
    tenrooms_monkey(room${room} --level ${room} --monkey 400 --seed ${room})
  endif()
endforeach()
tenrooms_monkey(title --monkey 400 --seed 11)

# Hostile names from files and the store open nothing outside the roots (watched by strace).
add_test(NAME paths_stay_inside
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/paths-test $<TARGET_FILE:tenrooms> ${TENROOMS_RES_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/paths)
set_tests_properties(paths_stay_inside PROPERTIES
                     ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy" TIMEOUT 600)
