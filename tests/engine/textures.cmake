tenrooms_test(engine_textures_tests engine/textures_test.cpp)
# libpng's own test images against its simplified API (fixtures/pngsuite, with their licence).
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
tenrooms_test(engine_pngsuite_tests engine/pngsuite_test.cpp)
target_link_libraries(engine_pngsuite_tests PRIVATE PkgConfig::LIBPNG)
# The decoding workers ask the number of cores once, not at every batch of images (the
# library reads it from /sys at each call): a room entered and left counts one look.
add_test(NAME cores_asked_once
         COMMAND sh -c "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -qq -e trace=open,openat -o \"$1\" \"$0\" --headless --level 10 --monkey 40 --seed 3 --data-dir \"$2\" >/dev/null 2>&1 || exit 1; n=$(grep -c /sys/devices/system/cpu/online \"$1\"); echo \"cpu/online opened $n times\"; [ \"$n\" -le 2 ]"
                 $<TARGET_FILE:tenrooms> ${CMAKE_CURRENT_BINARY_DIR}/cores.trace
                 ${CMAKE_CURRENT_BINARY_DIR}/cores-data)
set_tests_properties(cores_asked_once PROPERTIES
                     ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy" TIMEOUT 300)
