tenrooms_test(engine_files_tests engine/files_test.cpp)
tenrooms_test(engine_storage_tests engine/storage_test.cpp)
tenrooms_test(engine_log_tests engine/log_test.cpp engine/log_level_test.cpp
  engine/hostile_names_log_test.cpp)
