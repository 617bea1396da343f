# Each floor of the program includes only the floors below it, and the
# engine's files include no cycle: a scan of the engine's and the shell's
# sources.
if(HOPVANE_WITH_THREADLESS)
  add_executable(floors_test ${CMAKE_CURRENT_LIST_DIR}/floors_test.cpp)
  target_link_libraries(floors_test PRIVATE GTest::gtest_main)
  target_compile_definitions(floors_test PRIVATE HOPVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(floors_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()
