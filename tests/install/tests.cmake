# The installed game: the Debian package and `cmake --install` (package-test), and the
# player's save, which test and authoring runs never touch (save-untouched).
add_test(NAME package_installs_and_runs
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/package-test ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR} $<TARGET_FILE:tenrooms>
                 $<$<OR:$<BOOL:${TENROOMS_SANITIZE}>,$<BOOL:${TENROOMS_TSAN}>>:sanitized>)
# The package is made from this build tree (cpack builds it first): alone, so no other
# test's files change under it.
set_tests_properties(package_installs_and_runs PROPERTIES RUN_SERIAL TRUE TIMEOUT 900
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
add_test(NAME save_untouched_by_test_runs
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/save-untouched $<TARGET_FILE:tenrooms>
                 ${PROJECT_SOURCE_DIR}/tests/rooms/room1.play ${CMAKE_CURRENT_BINARY_DIR}/save-untouched)
set_tests_properties(save_untouched_by_test_runs PROPERTIES TIMEOUT 600)
