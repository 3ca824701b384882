tenrooms_test(engine_core_tests engine/core_test.cpp)
