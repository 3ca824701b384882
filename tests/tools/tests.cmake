# Tool tests: assetgen's sound synthesizer and encoders.
tenrooms_test(tools_sound_tests tools/sound_test.cpp)
target_link_libraries(tools_sound_tests PRIVATE soundsynth PkgConfig::SDL2 PkgConfig::SDL2_MIXER)
