# Channel, wait group and cancellation: also run under ThreadSanitizer.
add_executable(channel_test ${CMAKE_CURRENT_LIST_DIR}/channel_test.cpp)
target_link_libraries(channel_test PRIVATE hopvane GTest::gtest_main)
gtest_discover_tests(channel_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit;concurrency")
add_dependencies(hopvane_concurrency_tests channel_test)
