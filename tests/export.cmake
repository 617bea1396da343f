# The statistics reports: plain unit tests against golden files in golden/.
if(HOPVANE_WITH_THREADLESS)
  add_executable(stats_export_test ${CMAKE_CURRENT_LIST_DIR}/stats_export_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/export_parsers.h)
  target_link_libraries(stats_export_test PRIVATE hopvane GTest::gtest_main)
  target_compile_definitions(stats_export_test PRIVATE
    HOPVANE_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/tests/golden")
  gtest_discover_tests(stats_export_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()
