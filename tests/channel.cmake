# Channel, wait group and cancellation: also run under ThreadSanitizer.
# One CTest entry for the binary: discovered tests would lose the second label.
add_executable(channel_test ${CMAKE_CURRENT_LIST_DIR}/channel_test.cpp)
target_link_libraries(channel_test PRIVATE hopvane GTest::gtest_main)
add_test(NAME channel_test COMMAND channel_test)
set_tests_properties(channel_test PROPERTIES LABELS "unit;concurrency" TIMEOUT 120)
add_dependencies(hopvane_concurrency_tests channel_test)
