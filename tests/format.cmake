# The texts of engine values: plain unit tests, no QApplication.
if(HOPVANE_WITH_THREADLESS)
  add_executable(format_test ${CMAKE_CURRENT_LIST_DIR}/format_test.cpp)
  target_link_libraries(format_test PRIVATE hopvane GTest::gtest_main)
  gtest_discover_tests(format_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()
