add_executable(parser_test ${CMAKE_CURRENT_LIST_DIR}/parser_test.cpp)
target_link_libraries(parser_test PRIVATE hopvane GTest::gtest_main)
target_compile_options(parser_test PRIVATE -Wall -Wextra)
gtest_discover_tests(parser_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
