# The traceroute engine: the matcher on byte vectors, then whole runs inside
# the test network, each binary as one test because the network is built per
# run.
add_executable(trace_match_test ${CMAKE_CURRENT_LIST_DIR}/trace/match_test.cpp)
target_link_libraries(trace_match_test PRIVATE hopvane GTest::gtest_main)
target_compile_options(trace_match_test PRIVATE -Wall -Wextra)
gtest_discover_tests(trace_match_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")

add_executable(trace_netns_test ${CMAKE_CURRENT_LIST_DIR}/trace/netns_test.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/trace/testnet.h)
target_link_libraries(trace_netns_test PRIVATE hopvane GTest::gtest)
target_compile_options(trace_netns_test PRIVATE -Wall -Wextra)
add_test(NAME trace_netns COMMAND ${HOPVANE_TESTNET} $<TARGET_FILE:trace_netns_test>)
set_tests_properties(trace_netns PROPERTIES SKIP_RETURN_CODE 77 LABELS "netns" TIMEOUT 300)

add_executable(trace_concurrency_netns_test ${CMAKE_CURRENT_LIST_DIR}/trace/concurrency_netns_test.cpp
                                            ${CMAKE_CURRENT_LIST_DIR}/trace/testnet.h)
target_link_libraries(trace_concurrency_netns_test PRIVATE hopvane GTest::gtest)
target_compile_options(trace_concurrency_netns_test PRIVATE -Wall -Wextra)
add_test(NAME trace_concurrency_netns
         COMMAND ${HOPVANE_TESTNET} $<TARGET_FILE:trace_concurrency_netns_test>)
set_tests_properties(trace_concurrency_netns PROPERTIES
  SKIP_RETURN_CODE 77
  LABELS "netns;concurrency"
  TIMEOUT 300)
add_dependencies(hopvane_concurrency_tests trace_concurrency_netns_test)
