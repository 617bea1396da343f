# The traceroute engine: the matcher on byte vectors, then whole runs inside
# the test network (netns/testnet.sh), one network per binary.
if(HOPVANE_WITH_THREADLESS)
  add_executable(trace_match_test ${CMAKE_CURRENT_LIST_DIR}/trace_match_test.cpp)
  target_link_libraries(trace_match_test PRIVATE hopvane GTest::gtest_main)
  gtest_discover_tests(trace_match_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()

# Typed hops as the strings of the text queue.
if(HOPVANE_WITH_THREADLESS)
  add_executable(trace_item_test ${CMAKE_CURRENT_LIST_DIR}/trace_item_test.cpp)
  target_link_libraries(trace_item_test PRIVATE hopvane GTest::gtest_main)
  target_compile_options(trace_item_test PRIVATE -Wall -Wextra)
  gtest_discover_tests(trace_item_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()

foreach(name trace_netns trace_concurrency_netns)
  add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/trace_testnet.h)
  target_link_libraries(${name}_test PRIVATE hopvane GTest::gtest)
  add_test(NAME ${name} COMMAND ${HOPVANE_TESTNET} $<TARGET_FILE:${name}_test>)
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()
set_tests_properties(trace_netns PROPERTIES LABELS "netns")
set_tests_properties(trace_concurrency_netns PROPERTIES LABELS "netns;concurrency")
add_dependencies(hopvane_concurrency_tests trace_concurrency_netns_test)
