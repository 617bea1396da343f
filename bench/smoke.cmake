# Every benchmark once, at its smallest, as a test (label bench): a benchmark
# that no longer runs, or whose script no longer fits its binaries, fails
# the suite instead of waiting to be found when its figures are next needed.
# The figures of these runs mean nothing; bench/README.md has the real ones.
set(bench_testnet ${PROJECT_SOURCE_DIR}/tests/netns/testnet.sh)
set(bench_once --benchmark_min_time=0)

foreach(source IN LISTS HOPVANE_BENCH_SOURCES)
  get_filename_component(name ${source} NAME_WE)
  add_test(NAME bench_${name} COMMAND ${name} ${bench_once})
endforeach()
add_test(NAME bench_stats_memory COMMAND stats_memory 100 600)
add_test(NAME bench_stats_day COMMAND stats_day 100 3600)
add_test(NAME bench_trace_wall COMMAND ${bench_testnet} $<TARGET_FILE:trace_wall> 192.0.2.142)
add_test(NAME bench_dns_lookup_wall COMMAND ${bench_testnet} $<TARGET_FILE:dns_lookup_wall> 16)
add_test(NAME bench_ping_rtt COMMAND ${bench_testnet} $<TARGET_FILE:ping_rtt> 192.0.2.142 3 50)
add_test(NAME bench_icmp_flood COMMAND ${bench_testnet} $<TARGET_FILE:icmp_flood> 192.0.2.142 1)
# The scripts that make bench/README's figures, through the binaries above.
add_test(NAME bench_ping_compare
         COMMAND ${bench_testnet} ${CMAKE_CURRENT_SOURCE_DIR}/ping/compare.sh ${CMAKE_BINARY_DIR} 3 20)
add_test(NAME bench_trace_compare
         COMMAND ${bench_testnet} ${CMAKE_CURRENT_SOURCE_DIR}/trace/compare.sh ${CMAKE_BINARY_DIR} 1)
add_test(NAME bench_rtt_compare
         COMMAND ${bench_testnet} ${CMAKE_CURRENT_SOURCE_DIR}/ping/rtt_compare.sh ${CMAKE_BINARY_DIR} 3 1)
set(bench_tests bench_stats_memory bench_stats_day bench_trace_wall bench_dns_lookup_wall
    bench_ping_rtt bench_icmp_flood bench_ping_compare bench_trace_compare bench_rtt_compare)
foreach(source IN LISTS HOPVANE_BENCH_SOURCES)
  get_filename_component(name ${source} NAME_WE)
  list(APPEND bench_tests bench_${name})
endforeach()

if(HOPVANE_BUILD_APP)
  add_test(NAME bench_grid_bench COMMAND grid_bench ${bench_once})
  add_test(NAME bench_tip_bench COMMAND tip_bench ${bench_once})
  set_tests_properties(bench_grid_bench bench_tip_bench PROPERTIES
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=disabled:")
  add_test(NAME bench_ping_load_view COMMAND ${bench_testnet} $<TARGET_FILE:ping_load> view 20 2)
  set_tests_properties(bench_ping_load_view PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  list(APPEND bench_tests bench_grid_bench bench_tip_bench bench_ping_load_view)
endif()
set_tests_properties(${bench_tests} PROPERTIES LABELS "bench" SKIP_RETURN_CODE 77 TIMEOUT 300)
