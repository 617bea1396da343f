if(HOPVANE_WITH_THREADLESS)
  add_executable(parser_test ${CMAKE_CURRENT_LIST_DIR}/parser_test.cpp)
  target_link_libraries(parser_test PRIVATE hopvane GTest::gtest_main)
  gtest_discover_tests(parser_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()

# The same functions from many threads at once; also run under ThreadSanitizer.
add_executable(parser_threads_test ${CMAKE_CURRENT_LIST_DIR}/parser_threads_test.cpp)
target_link_libraries(parser_threads_test PRIVATE hopvane GTest::gtest_main)
add_test(NAME parser_threads_test COMMAND parser_threads_test)
set_tests_properties(parser_threads_test PROPERTIES LABELS "unit;concurrency" TIMEOUT 120)
add_dependencies(hopvane_concurrency_tests parser_threads_test)

# Which texts are addresses, read three ways side by side.
if(HOPVANE_WITH_THREADLESS)
  add_executable(address_text_test ${CMAKE_CURRENT_LIST_DIR}/address_text_test.cpp)
  target_link_libraries(address_text_test PRIVATE hopvane GTest::gtest_main)
  target_compile_options(address_text_test PRIVATE -Wall -Wextra)
  gtest_discover_tests(address_text_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
endif()
