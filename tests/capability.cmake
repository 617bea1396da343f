# Raw sockets as a normal user with the file capability cap_net_raw+p, inside
# the test network; netns/capability.sh makes the copies and drops root.
add_executable(capability_netns_test ${CMAKE_CURRENT_LIST_DIR}/capability_netns_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/trace_testnet.h)
target_link_libraries(capability_netns_test PRIVATE hopvane GTest::gtest)
add_test(NAME capability_netns
  COMMAND ${HOPVANE_TESTNET} bash ${CMAKE_CURRENT_LIST_DIR}/netns/capability.sh
          $<TARGET_FILE:capability_netns_test>)
# Alone: it samples every thread's capabilities, and a loaded machine
# stretches the moments the socket door holds one.
set_tests_properties(capability_netns PROPERTIES SKIP_RETURN_CODE 77 LABELS "netns" TIMEOUT 300
                     RUN_SERIAL TRUE)
