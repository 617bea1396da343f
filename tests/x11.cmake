# The built program on a real X server (Xvfb): window, title, size, colours,
# and an exit that waits for nothing.
if(HOPVANE_BUILD_APP AND NOT HOPVANE_TSAN)
  find_package(X11 REQUIRED)
  add_executable(close_window ${CMAKE_CURRENT_SOURCE_DIR}/x11/close_window.c)
  set_target_properties(close_window PROPERTIES LINKER_LANGUAGE C)
  target_link_libraries(close_window PRIVATE X11::X11)

  add_test(NAME x11_smoke
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/smoke.sh $<TARGET_FILE:hopvane_app>
            $<TARGET_FILE:close_window> ${CMAKE_BINARY_DIR}/x11-smoke.png)
  add_test(NAME x11_exit_while_resolving
    COMMAND ${HOPVANE_TESTNET} bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/smoke.sh --resolve-first
            $<TARGET_FILE:hopvane_app> $<TARGET_FILE:close_window> ${CMAKE_BINARY_DIR}/x11-resolve.png)
  set_tests_properties(x11_smoke PROPERTIES LABELS "gui;x11" SKIP_RETURN_CODE 77 TIMEOUT 120)
  set_tests_properties(x11_exit_while_resolving PROPERTIES LABELS "gui;x11;netns" SKIP_RETURN_CODE 77 TIMEOUT 120)
  # STOP/BACK heard while ∞ PING waits for lookups that never end.
  add_test(NAME x11_stop_while_resolving
    COMMAND ${HOPVANE_TESTNET} bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/smoke.sh --stop-while-resolving
            $<TARGET_FILE:hopvane_app> $<TARGET_FILE:close_window> ${CMAKE_BINARY_DIR}/x11-stop.png)
  set_tests_properties(x11_stop_while_resolving PROPERTIES LABELS "gui;x11;netns" SKIP_RETURN_CODE 77 TIMEOUT 120)

  # ∞ PING in the real window: green cells for the answering hosts, red for the silent one.
  add_test(NAME x11_ping_view
    COMMAND ${HOPVANE_TESTNET} bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/live_view.sh
            $<TARGET_FILE:hopvane_app> $<TARGET_FILE:close_window> ${CMAKE_BINARY_DIR}/x11-ping.png
            "∞ PING" "192.0.2.1 192.0.2.202 alpha.example" green red)
  set_tests_properties(x11_ping_view PROPERTIES LABELS "gui;x11;netns" SKIP_RETURN_CODE 77 TIMEOUT 120)

  # HOPVANE in the real window, through the silent router: the trace, then
  # green grids for the three hops that answer.
  add_test(NAME x11_hopvane_view
    COMMAND ${HOPVANE_TESTNET} bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/live_view.sh
            $<TARGET_FILE:hopvane_app> $<TARGET_FILE:close_window> ${CMAKE_BINARY_DIR}/x11-hopvane.png
            "HOPVANE" "192.0.2.142" green)
  set_tests_properties(x11_hopvane_view PROPERTIES LABELS "gui;x11;netns" SKIP_RETURN_CODE 77 TIMEOUT 120)

  add_test(NAME x11_stats_tips
    COMMAND ${HOPVANE_TESTNET} bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/stats_tips.sh
            $<TARGET_FILE:hopvane_app> $<TARGET_FILE:close_window> ${CMAKE_BINARY_DIR}/stats-tips)
  set_tests_properties(x11_stats_tips PROPERTIES LABELS "gui;x11;netns" SKIP_RETURN_CODE 77 TIMEOUT 180)

  # A target list opened and saved through the entry's menu and Qt's file
  # dialogs, compared byte for byte (no network).
  add_test(NAME x11_lists
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/lists_run.sh $<TARGET_FILE:hopvane_app>
            $<TARGET_FILE:close_window> ${CMAKE_BINARY_DIR}/x11-lists.png)
  set_tests_properties(x11_lists PROPERTIES LABELS "gui;x11" SKIP_RETURN_CODE 77 TIMEOUT 120)

  # A ping target's tip after a simulated night, in both palettes: the
  # README's screenshots (a fake clock, no network).
  add_executable(night_tip ${CMAKE_CURRENT_SOURCE_DIR}/x11/night_tip.cpp)
  target_include_directories(night_tip PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/shell)
  target_link_libraries(night_tip PRIVATE hopvane_shell Qt6::Test)
  add_test(NAME x11_night_tip
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/night_tip.sh $<TARGET_FILE:night_tip>
            ${CMAKE_BINARY_DIR}/night-tip)
  set_tests_properties(x11_night_tip PROPERTIES LABELS "gui;x11" SKIP_RETURN_CODE 77 TIMEOUT 120)

  # Keyboard and screen-reader access in a desktop session with the AT-SPI
  # bus (a11y_session.sh runs the Python check of each): the tree a screen
  # reader reads and the focus order; every command by its shortcut; the
  # ping cells' contrast in both palettes.
  foreach(check screen_reader keyboard_run ping_contrast)
    add_test(NAME x11_${check}
      COMMAND ${HOPVANE_TESTNET} bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/a11y_session.sh ${check}
              $<TARGET_FILE:hopvane_app> $<TARGET_FILE:close_window> ${CMAKE_BINARY_DIR}/x11-${check})
  endforeach()
  set_tests_properties(x11_screen_reader x11_ping_contrast PROPERTIES
                       LABELS "gui;x11;netns" SKIP_RETURN_CODE 77 TIMEOUT 300)
  set_tests_properties(x11_keyboard_run PROPERTIES
                       LABELS "gui;x11;netns" SKIP_RETURN_CODE 77 TIMEOUT 600)

  # Alerts in the real window: targets dropped and restored at the test
  # network's destination, heard by a stand-in notification service on a
  # private session bus and read in the window's title.
  add_executable(notification_recorder ${CMAKE_CURRENT_SOURCE_DIR}/x11/notification_recorder.cpp)
  set_target_properties(notification_recorder PROPERTIES AUTOMOC ON)
  target_link_libraries(notification_recorder PRIVATE Qt6::DBus)
  add_test(NAME x11_alerts
    COMMAND ${HOPVANE_TESTNET} bash ${CMAKE_CURRENT_SOURCE_DIR}/x11/alerts_run.sh
            $<TARGET_FILE:hopvane_app> $<TARGET_FILE:close_window>
            $<TARGET_FILE:notification_recorder> ${CMAKE_BINARY_DIR}/x11-alerts)
  set_tests_properties(x11_alerts PROPERTIES LABELS "gui;x11;netns" SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
