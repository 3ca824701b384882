# The GL ES 2 renderer on Mesa's software driver: an EGL pbuffer on the surfaceless
# platform, so no display is needed. LIBGL_ALWAYS_SOFTWARE keeps it on llvmpipe (the
# tolerance in gl_compare.h is justified for it) even where a GPU is there; two
# rasterizer threads share the machine with the other tests.
set(_gl_test_env "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;LIBGL_ALWAYS_SOFTWARE=1;LP_NUM_THREADS=2")
tenrooms_test(engine_gl_tests engine/gl_renderer_test.cpp engine/gl_platform_test.cpp)
target_link_libraries(engine_gl_tests PRIVATE PkgConfig::SDL2)
set_tests_properties(engine_gl_tests PROPERTIES ENVIRONMENT "${_gl_test_env}")

# Every room's entry and the walkthroughs' screenshot frames, GL against software.
tenrooms_test(engine_gl_rooms_tests engine/gl_rooms_test.cpp)
target_link_libraries(engine_gl_rooms_tests PRIVATE playdriver)
set_tests_properties(engine_gl_rooms_tests PROPERTIES ENVIRONMENT "${_gl_test_env}")
