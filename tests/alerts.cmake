# Alerts of the endless views: a target's up/down state and the gathering of
# transitions into batches; plain unit tests.
if(HOPVANE_WITH_THREADLESS)
  add_executable(alerts_test ${CMAKE_CURRENT_LIST_DIR}/up_down_test.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/alert_batch_test.cpp)
  target_link_libraries(alerts_test PRIVATE hopvane GTest::gtest_main)
  gtest_discover_tests(alerts_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()
