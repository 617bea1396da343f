# The built program on a real X server (Xvfb): window, title, size, colours.
if(HOPVANE_BUILD_APP AND NOT HOPVANE_TSAN)
  add_test(NAME x11_smoke
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/smoke.sh $<TARGET_FILE:hopvane_app>
            ${CMAKE_BINARY_DIR}/x11-smoke.png)
  set_tests_properties(x11_smoke PROPERTIES LABELS "gui;x11" SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
