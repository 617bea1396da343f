# Only the socket door opens raw sockets or changes capabilities: a scan of
# the engine's and the shell's sources.
if(HOPVANE_WITH_THREADLESS)
  add_executable(socket_door_test ${CMAKE_CURRENT_LIST_DIR}/socket_door_test.cpp)
  target_link_libraries(socket_door_test PRIVATE GTest::gtest_main)
  target_compile_definitions(socket_door_test PRIVATE HOPVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(socket_door_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()
