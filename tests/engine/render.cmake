# Render backend and platform loop tests (they read pixels and push events through SDL).
tenrooms_test(engine_render_tests engine/render_test.cpp engine/platform_test.cpp)
target_link_libraries(engine_render_tests PRIVATE PkgConfig::SDL2 PkgConfig::SDL2_IMAGE)

# The software rasterizer on plain pixel buffers (SDL only as the fill's reference).
tenrooms_test(engine_softraster_tests engine/softraster_test.cpp)
target_link_libraries(engine_softraster_tests PRIVATE PkgConfig::SDL2)
