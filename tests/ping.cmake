# Ping inside the test network (netns/testnet.sh), one network per binary.
# The wire test is a binary of its own: its first test must be the first call
# of the process.
function(hopvane_ping_netns_test name labels)
  add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
  target_link_libraries(${name}_test PRIVATE hopvane GTest::gtest)
  add_test(NAME ${name} COMMAND ${HOPVANE_TESTNET} $<TARGET_FILE:${name}_test>)
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS "${labels}" TIMEOUT 300)
endfunction()

hopvane_ping_netns_test(ping_netns "netns")
hopvane_ping_netns_test(ping_wire_netns "netns")
hopvane_ping_netns_test(ping_concurrency_netns "netns;concurrency")
add_dependencies(hopvane_concurrency_tests ping_concurrency_netns_test)
