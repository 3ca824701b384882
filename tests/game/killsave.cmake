# Saves killed in the middle: the save driver and the test that kills it.
add_executable(save_loop game/save_loop.cpp)
target_link_libraries(save_loop PRIVATE game engine)
target_compile_definitions(save_loop PRIVATE TENROOMS_RES_DIR="${TENROOMS_RES_DIR}")
tenrooms_test(game_killsave_tests game/killsave_test.cpp)
target_compile_definitions(game_killsave_tests PRIVATE SAVE_LOOP="$<TARGET_FILE:save_loop>")
add_dependencies(game_killsave_tests save_loop)

# The whole game under one injected fault of a saved copy or of the store (strace), and
# with a data directory that takes no save at all: the walkthrough passes and, where the
# fault passes, every room's progress is on disk after a relaunch as the undisturbed run
# leaves it. Room 10's first save is its door to room 6, rooms 6's and 9's second the presets
# room 10 lays, their third their doors back to room 10.
set(savefault_dir ${CMAKE_CURRENT_BINARY_DIR}/savefault)
set(savefault_play ${CMAKE_CURRENT_BINARY_DIR}/game_EN.play)
add_test(NAME savefault_reference
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/savefault-test $<TARGET_FILE:tenrooms> ${savefault_play}
                 ${savefault_dir}/reference reference)
set_tests_properties(savefault_reference PROPERTIES FIXTURES_SETUP savefault_reference
                     TIMEOUT 900)
foreach(fault
    read:guankapzBak10.xml:EIO open:guankapzBak10.xml:EACCES
    rename:guankapzBak10.xml:1:EXDEV rename:guankapzBak6.xml:3:EXDEV rename:guankapzBak9.xml:2:EXDEV
    fsync:guankapzBak10.xml:1:ENOSPC fsync:guankapzBak6.xml:3:EIO fsync:guankapzBak9.xml:3:EIO
    rename:UserDefault.xml:30:EXDEV nosave)
  string(REPLACE ":" "_" name ${fault})
  string(REPLACE "." "_" name ${name})
  add_test(NAME savefault_${name}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/savefault-test $<TARGET_FILE:tenrooms>
                   ${savefault_play} ${savefault_dir}/${name} ${savefault_dir}/reference ${fault})
  set_tests_properties(savefault_${name} PROPERTIES FIXTURES_REQUIRED savefault_reference
                       TIMEOUT 900)
endforeach()

# The random-tap soak's draws and its way into a room.
tenrooms_test(game_monkey_tests game/monkey_test.cpp ${CMAKE_SOURCE_DIR}/desktop/Monkey.cpp)
target_link_libraries(game_monkey_tests PRIVATE playdriver)
