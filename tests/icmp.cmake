# The ICMP codec and matcher on byte vectors, and the parts of Ping that need
# no network.
if(HOPVANE_WITH_THREADLESS)
  foreach(name icmp_codec_test icmp_match_test ping_unit_test)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_link_libraries(${name} PRIVATE hopvane GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit")
  endforeach()
endif()
