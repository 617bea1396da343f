# The interface listing: each test builds its interfaces in a network
# namespace of its own, so it needs root.
add_executable(ipconfig_netns_test ${CMAKE_CURRENT_LIST_DIR}/ipconfig_netns_test.cpp)
target_link_libraries(ipconfig_netns_test PRIVATE hopvane GTest::gtest_main)
gtest_discover_tests(ipconfig_netns_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "netns")

# Reading the dump answers from bytes: plain unit tests.
if(HOPVANE_WITH_THREADLESS)
  add_executable(netlink_dump_test ${CMAKE_CURRENT_LIST_DIR}/netlink_dump_test.cpp)
  target_link_libraries(netlink_dump_test PRIVATE hopvane GTest::gtest_main)
  gtest_discover_tests(netlink_dump_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()
