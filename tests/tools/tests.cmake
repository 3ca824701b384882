# Tool tests: assetgen's sound synthesizer and encoders.
tenrooms_test(tools_sound_tests tools/sound_test.cpp)
target_link_libraries(tools_sound_tests PRIVATE soundsynth PkgConfig::SDL2 PkgConfig::SDL2_MIXER)

# levelcheck on fixture rooms: each mistake it exists to catch, at its file and line.
tenrooms_test(tools_levelcheck_tests tools/levelcheck_test.cpp)
target_link_libraries(tools_levelcheck_tests PRIVATE levelcheck_lib)
