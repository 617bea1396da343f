# The per-target and per-hop statistics of the endless views: plain unit tests.
add_executable(stats_test ${CMAKE_CURRENT_LIST_DIR}/ping_stats_test.cpp)
target_link_libraries(stats_test PRIVATE hopvane GTest::gtest_main)
target_compile_options(stats_test PRIVATE -Wall -Wextra)
gtest_discover_tests(stats_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
