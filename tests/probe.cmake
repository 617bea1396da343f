# The probe engine's pure parts: which waiting probe a message answers, the
# per-target schedule under a fake clock, and the engine itself stepped by
# hand over a fake socket.
if(HOPVANE_WITH_THREADLESS)
  foreach(name echo_demux_test ping_schedule_test echo_engine_test)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_link_libraries(${name} PRIVATE hopvane GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
  endforeach()
endif()

# The engine itself on the test network; also run under ThreadSanitizer.
add_executable(probe_engine_netns_test ${CMAKE_CURRENT_LIST_DIR}/probe_engine_netns_test.cpp)
target_link_libraries(probe_engine_netns_test PRIVATE hopvane GTest::gtest)
add_test(NAME probe_engine_netns COMMAND ${HOPVANE_TESTNET} $<TARGET_FILE:probe_engine_netns_test>)
set_tests_properties(probe_engine_netns PROPERTIES SKIP_RETURN_CODE 77 LABELS "netns;concurrency" TIMEOUT 300)
add_dependencies(hopvane_concurrency_tests probe_engine_netns_test)

# The filter that keeps foreign echo replies out, run by the kernel on a raw
# socket of the test network.
add_executable(reply_filter_netns_test ${CMAKE_CURRENT_LIST_DIR}/reply_filter_netns_test.cpp)
target_link_libraries(reply_filter_netns_test PRIVATE hopvane GTest::gtest)
add_test(NAME reply_filter_netns COMMAND ${HOPVANE_TESTNET} $<TARGET_FILE:reply_filter_netns_test>)
set_tests_properties(reply_filter_netns PROPERTIES SKIP_RETURN_CODE 77 LABELS "netns" TIMEOUT 120)

# The engine's socket while the kernel drops replies on it: counted as the
# kernel counts them, the probes meanwhile uncertain. Also run under
# ThreadSanitizer (the engine's thread is held from its sink).
add_executable(kernel_drops_netns_test ${CMAKE_CURRENT_LIST_DIR}/kernel_drops_netns_test.cpp)
target_link_libraries(kernel_drops_netns_test PRIVATE hopvane GTest::gtest)
add_test(NAME kernel_drops_netns COMMAND ${HOPVANE_TESTNET} $<TARGET_FILE:kernel_drops_netns_test>)
set_tests_properties(kernel_drops_netns PROPERTIES SKIP_RETURN_CODE 77 LABELS "netns;concurrency" TIMEOUT 120)
add_dependencies(hopvane_concurrency_tests kernel_drops_netns_test)
