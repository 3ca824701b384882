# The desktop program and its walkthrough driver.
tenrooms_test(desktop_play_tests desktop/play_test.cpp)
target_link_libraries(desktop_play_tests PRIVATE playdriver)

# The real program, headless, playing a walkthrough of the engine demo.
add_test(NAME demo_walkthrough
         COMMAND tenrooms --demo --play ${CMAKE_CURRENT_LIST_DIR}/demo.play
                 --data-dir ${CMAKE_CURRENT_BINARY_DIR}/demo-data
                 --shot ${CMAKE_CURRENT_BINARY_DIR}/demo-walkthrough.png)
