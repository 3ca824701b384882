tenrooms_test(engine_textures_tests engine/textures_test.cpp)
# libpng's own test images against its simplified API (fixtures/pngsuite, with their licence).
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
tenrooms_test(engine_pngsuite_tests engine/pngsuite_test.cpp)
target_link_libraries(engine_pngsuite_tests PRIVATE PkgConfig::LIBPNG)
