# Duplicate thinning: plain unit tests.
if(HOPVANE_WITH_THREADLESS)
  add_executable(helpers_test ${CMAKE_CURRENT_LIST_DIR}/helpers_test.cpp)
  target_link_libraries(helpers_test PRIVATE hopvane GTest::gtest_main)
  gtest_discover_tests(helpers_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()

# Lookups against a real dnsmasq and hosts file: the binary runs inside the
# test network, as one test, because the network is built per run.
add_executable(dns_netns_test ${CMAKE_CURRENT_LIST_DIR}/dns_netns_test.cpp)
target_link_libraries(dns_netns_test PRIVATE hopvane GTest::gtest)
add_test(NAME dns_netns COMMAND ${HOPVANE_TESTNET} $<TARGET_FILE:dns_netns_test>)
set_tests_properties(dns_netns PROPERTIES
  SKIP_RETURN_CODE 77
  LABELS "netns;concurrency"
  TIMEOUT 300)
add_dependencies(hopvane_concurrency_tests dns_netns_test)
