# The labels found beside pasted targets.
if(HOPVANE_WITH_THREADLESS)
  add_executable(labels_test ${CMAKE_CURRENT_LIST_DIR}/labels_test.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/export_parsers.h)
  target_link_libraries(labels_test PRIVATE hopvane GTest::gtest_main)
  gtest_discover_tests(labels_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()
