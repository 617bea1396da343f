# The Qt shell, driven on the offscreen platform.
if(HOPVANE_BUILD_APP)
  find_package(Qt6 REQUIRED COMPONENTS Test Gui)
  set(HOPVANE_GUI_ENV
    QT_QPA_PLATFORM=offscreen
    DBUS_SESSION_BUS_ADDRESS=disabled:
    XDG_RUNTIME_DIR=${CMAKE_CURRENT_BINARY_DIR}/xdg-runtime)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/xdg-runtime)
  file(CHMOD ${CMAKE_CURRENT_BINARY_DIR}/xdg-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

  # hopvane_shell_test(name [NETNS] [CONCURRENCY] [SLOW] [SESSION_BUS] [THREADLESS]):
  # one QtTest binary per file. SLOW: minutes under the sanitizers; the
  # ThreadSanitizer stage skips it. SESSION_BUS: on a private session bus
  # (dbus-run-session). THREADLESS: starts no thread (tests/CMakeLists.txt).
  function(hopvane_shell_test name)
    cmake_parse_arguments(arg "NETNS;CONCURRENCY;SLOW;SESSION_BUS;THREADLESS" "" "" ${ARGN})
    # Neither is run under ThreadSanitizer: not built there either.
    if((arg_THREADLESS AND NOT HOPVANE_WITH_THREADLESS) OR (arg_SLOW AND HOPVANE_TSAN))
      return()
    endif()
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/shell/${name}.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/shell/shell_fixture.h)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/shell)
    target_link_libraries(${name} PRIVATE hopvane_shell Qt6::Test Qt6::GuiPrivate)
    set(labels gui)
    if(arg_NETNS)
      # The fixture of the network tests, and the namespace tools it shares
      # with the engine's tests.
      target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/shell/netns_shell_test.h
                                     ${CMAKE_CURRENT_SOURCE_DIR}/netns_tools.h)
      target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
      add_test(NAME ${name} COMMAND ${HOPVANE_TESTNET} $<TARGET_FILE:${name}> -maxwarnings 0)
      set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
      list(APPEND labels netns)
    elseif(arg_SESSION_BUS)
      target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/shell/notification_stand_in.h)
      add_test(NAME ${name} COMMAND dbus-run-session -- $<TARGET_FILE:${name}> -maxwarnings 0)
    else()
      add_test(NAME ${name} COMMAND ${name} -maxwarnings 0)
    endif()
    if(arg_CONCURRENCY)
      list(APPEND labels concurrency)
      add_dependencies(hopvane_concurrency_tests ${name})
    endif()
    set(timeout 300)
    if(arg_SLOW)
      list(APPEND labels slow)
      set(timeout 900)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${HOPVANE_GUI_ENV}" LABELS "${labels}" TIMEOUT ${timeout})
  endfunction()

  hopvane_shell_test(startup_test)
  hopvane_shell_test(layout_test)
  hopvane_shell_test(views_test)
  hopvane_shell_test(trace_stats_test THREADLESS)
  hopvane_shell_test(figure_lines_test THREADLESS)
  hopvane_shell_test(day_strip_test THREADLESS)
  hopvane_shell_test(keyboard_test)
  hopvane_shell_test(theme_test)
  hopvane_shell_test(lists_test)
  hopvane_shell_test(failed_saves_test)
  hopvane_shell_test(wait_test CONCURRENCY)
  hopvane_shell_test(poster_test CONCURRENCY)
  hopvane_shell_test(lookup_netns_test NETNS CONCURRENCY)
  hopvane_shell_test(ping_view_netns_test NETNS CONCURRENCY)
  hopvane_shell_test(trace_view_netns_test NETNS CONCURRENCY)
  hopvane_shell_test(hostile_paste_netns_test NETNS SLOW)
  hopvane_shell_test(ptr_names_netns_test NETNS)
  hopvane_shell_test(stray_icmp_netns_test NETNS)
  hopvane_shell_test(soak_netns_test NETNS)
  # glibc's per-thread cache keeps freed blocks counted as in use, which blurs
  # the heap figures the soak compares. Under the sanitizers a cycle takes
  # several times longer: fewer cycles there.
  set(soak_env GLIBC_TUNABLES=glibc.malloc.tcache_count=0)
  if(HOPVANE_ASAN OR HOPVANE_TSAN)
    list(APPEND soak_env HOPVANE_SOAK_CYCLES=20)
  endif()
  set_property(TEST soak_netns_test APPEND PROPERTY ENVIRONMENT ${soak_env})
  # About 160 s on a quiet machine; room for a busy one.
  set_tests_properties(soak_netns_test PROPERTIES TIMEOUT 600)

  hopvane_shell_test(notifier_test SESSION_BUS)
  hopvane_shell_test(labels_view_test SESSION_BUS)
  # The strict CSV and JSON readers of the engine's export tests.
  target_include_directories(labels_view_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  hopvane_shell_test(alerts_view_test SESSION_BUS)
endif()
