# The headers nearly every test binary compiles, compiled once for all of
# them: GoogleTest's for the engine's tests, Qt's for the shell's. Each test
# reuses them by what it links, so a new test gains them without a word.
# GCC refuses a precompiled header built with other flags (-Winvalid-pch;
# an error under -Werror). The style check reads the compile commands
# without them (Makefile, lint).
add_library(hopvane_gtest_pch OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/pch/anchor.cpp)
target_link_libraries(hopvane_gtest_pch PRIVATE hopvane GTest::gtest)
target_precompile_headers(hopvane_gtest_pch PRIVATE
  <gtest/gtest.h> <algorithm> <chrono> <functional> <map> <memory> <optional>
  <string> <thread> <vector>)

if(HOPVANE_BUILD_APP)
  find_package(Qt6 REQUIRED COMPONENTS Test Gui Widgets)
  add_library(hopvane_shell_test_pch OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/pch/anchor.cpp)
  target_link_libraries(hopvane_shell_test_pch PRIVATE hopvane_shell Qt6::Test Qt6::GuiPrivate)
  target_precompile_headers(hopvane_shell_test_pch PRIVATE
    <QtWidgets> <QtTest> <memory> <functional> <string> <vector>)
endif()

# Called once every test is defined (tests/CMakeLists.txt).
function(hopvane_reuse_test_pch)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT libs)
      continue()
    endif()
    if(TARGET hopvane_shell_test_pch AND "hopvane_shell" IN_LIST libs AND "Qt6::Test" IN_LIST libs)
      target_precompile_headers(${target} REUSE_FROM hopvane_shell_test_pch)
    elseif(NOT "hopvane_shell" IN_LIST libs AND ("GTest::gtest" IN_LIST libs OR "GTest::gtest_main" IN_LIST libs))
      target_precompile_headers(${target} REUSE_FROM hopvane_gtest_pch)
    endif()
  endforeach()
endfunction()
