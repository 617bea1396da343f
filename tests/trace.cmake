# The traceroute engine: the matcher on byte vectors, then whole runs inside
# the test network, each binary as one test because the network is built per
# run.
add_executable(trace_match_test ${CMAKE_CURRENT_LIST_DIR}/trace/match_test.cpp)
target_link_libraries(trace_match_test PRIVATE hopvane GTest::gtest_main)
target_compile_options(trace_match_test PRIVATE -Wall -Wextra)
gtest_discover_tests(trace_match_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
