# The host-activity bridge (ControllerBridage, LocalUtil) without a JVM.
tenrooms_test(bridge_test ${CMAKE_CURRENT_SOURCE_DIR}/game/bridge_test.cpp)
