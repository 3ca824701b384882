tenrooms_test(engine_core_tests engine/core_test.cpp)
tenrooms_test(engine_nodes_alone_tests engine/nodes_alone_test.cpp)
tenrooms_test(engine_heap_tests engine/heap_test.cpp)
