tenrooms_test(engine_text_tests engine/text_test.cpp engine/particles_test.cpp)
# The text tests measure with the font themselves, to check the label's numbers.
target_link_libraries(engine_text_tests PRIVATE PkgConfig::SDL2 PkgConfig::SDL2_TTF)
