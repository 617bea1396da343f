# The Debian package: built with cpack from this build, checked with the
# Debian tools, then installed, started and purged in a clean Debian root
# (package/clean_root.sh: needs root and the Debian mirror).
if(HOPVANE_BUILD_APP AND NOT HOPVANE_TSAN AND NOT HOPVANE_ASAN)
  set(package_dir ${CMAKE_BINARY_DIR}/package-test)
  add_test(NAME package_deb
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}
            ${CMAKE_CPACK_COMMAND} -G DEB -B ${package_dir})
  add_test(NAME package_checks
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/checks.sh ${package_dir})
  add_test(NAME package_clean_root
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/clean_root.sh ${package_dir}
            ${CMAKE_BINARY_DIR}/clean-root-window.png)
  set_tests_properties(package_deb PROPERTIES LABELS "package" FIXTURES_SETUP hopvane_deb TIMEOUT 300)
  set_tests_properties(package_checks PROPERTIES LABELS "package" FIXTURES_REQUIRED hopvane_deb
                       SKIP_RETURN_CODE 77 TIMEOUT 300)
  set_tests_properties(package_clean_root PROPERTIES LABELS "package" FIXTURES_REQUIRED hopvane_deb
                       SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
