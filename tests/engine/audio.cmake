tenrooms_test(engine_audio_tests engine/audio_test.cpp)
