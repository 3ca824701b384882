tenrooms_test(engine_core_tests engine/core_test.cpp)
tenrooms_test(engine_log_tests engine/log_level_test.cpp)
