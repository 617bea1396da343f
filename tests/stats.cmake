# The per-target and per-hop statistics of the endless views: plain unit tests.
if(HOPVANE_WITH_THREADLESS)
  add_executable(stats_test ${CMAKE_CURRENT_LIST_DIR}/ping_stats_test.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/minute_history_test.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/outage_test.cpp)
  target_link_libraries(stats_test PRIVATE hopvane GTest::gtest_main)
  gtest_discover_tests(stats_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()

# The figures of a live ping group against the truth at the far end: about
# two minutes on the test network.
add_executable(ping_stats_netns_test ${CMAKE_CURRENT_LIST_DIR}/ping_stats_netns_test.cpp)
target_link_libraries(ping_stats_netns_test PRIVATE hopvane GTest::gtest)
add_test(NAME ping_stats_netns COMMAND ${HOPVANE_TESTNET} $<TARGET_FILE:ping_stats_netns_test>)
set_tests_properties(ping_stats_netns PROPERTIES SKIP_RETURN_CODE 77 LABELS "netns" TIMEOUT 420)
