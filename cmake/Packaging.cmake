# The Debian package (make package: cpack -G DEB) and the files it needs
# beyond the program's own: manual page, copyright, changelog, postinst.
# Paths come from PROJECT_SOURCE_DIR, so this also works under add_subdirectory.

include(GNUInstallDirs)

set(HOPVANE_MAINTAINER "The Hopvane Authors <maintainers@hopvane.org>"
  CACHE STRING "Maintainer of the Debian package: name <address>")
set(HOPVANE_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(HOPVANE_GENERATED_DOCS ${PROJECT_BINARY_DIR}/packaging)
set(HOPVANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/hopvane)

find_program(GZIP_PROGRAM gzip REQUIRED)

# The changelog's date: the release date, at noon UTC, in the RFC 2822 form.
execute_process(
  COMMAND date -u -R -d "${HOPVANE_RELEASE_DATE} 12:00:00"
  OUTPUT_VARIABLE HOPVANE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)

# The font's licence text, as the body of a licence paragraph: every line
# indented by one space, empty lines written as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/assets/fonts/LiberationSans-LICENSE.txt _ofl_lines)
set(HOPVANE_OFL_TEXT "")
set(_in_licence FALSE)
foreach(line IN LISTS _ofl_lines)
  if(line MATCHES "^SIL OPEN FONT LICENSE")
    set(_in_licence TRUE)
  endif()
  if(NOT _in_licence)
    continue()
  endif()
  if(line STREQUAL "")
    string(APPEND HOPVANE_OFL_TEXT " .\n")
  else()
    string(APPEND HOPVANE_OFL_TEXT " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "( \\.\n)+$" "" HOPVANE_OFL_TEXT "${HOPVANE_OFL_TEXT}")
string(REGEX REPLACE "\n$" "" HOPVANE_OFL_TEXT "${HOPVANE_OFL_TEXT}")
configure_file(${HOPVANE_PACKAGE_DIR}/copyright.in ${HOPVANE_GENERATED_DOCS}/copyright @ONLY)
configure_file(${HOPVANE_PACKAGE_DIR}/changelog.in ${HOPVANE_GENERATED_DOCS}/changelog @ONLY)
configure_file(${HOPVANE_PACKAGE_DIR}/hopvane.1.in ${HOPVANE_GENERATED_DOCS}/hopvane.1 @ONLY)

# gzip -n: no name or time stamp inside, so the same input gives the same bytes.
set(_gzipped "")
foreach(doc changelog hopvane.1)
  add_custom_command(OUTPUT ${HOPVANE_GENERATED_DOCS}/${doc}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${HOPVANE_GENERATED_DOCS}/${doc} > ${HOPVANE_GENERATED_DOCS}/${doc}.gz
    DEPENDS ${HOPVANE_GENERATED_DOCS}/${doc}
    VERBATIM)
  list(APPEND _gzipped ${HOPVANE_GENERATED_DOCS}/${doc}.gz)
endforeach()
add_custom_target(hopvane_docs ALL DEPENDS ${_gzipped})

install(FILES ${HOPVANE_GENERATED_DOCS}/copyright ${HOPVANE_GENERATED_DOCS}/changelog.gz
  DESTINATION ${HOPVANE_DOC_DIR})
install(FILES ${HOPVANE_GENERATED_DOCS}/hopvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hopvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Hopvane Authors")
set(CPACK_PACKAGE_CONTACT "${HOPVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ping, trace and look up many hosts at once, in one window")
# Staged through DESTDIR, which tells the install step to leave the capability
# to postinst; with DESTDIR, CPack takes the prefix from CPACK_INSTALL_PREFIX.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME hopvane)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HOPVANE_MAINTAINER}")
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; CPack indents these lines
# and writes the empty one as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A one-window desktop tool for everyday network troubleshooting on X11.
Paste any text (logs, URLs, configuration fragments) into the big entry
and press a command: Hopvane finds the host names and IPv4 addresses in
it and pings them all at once with a live grid of round-trip times,
traces the path to one, looks them up, or traces a path and then pings
every hop that answered.

The program holds CAP_NET_RAW as a permitted file capability only and
raises it just around opening a raw ICMP socket; it is never setuid.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: postinst needs setcap. The X11 platform
# plugin Qt loads at run time comes with libqt6gui6 on Debian 12, which
# shlibdeps finds (qt6-qpa-plugins holds only the VNC and touch plugins; the
# clean-root test opens the window without it).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${HOPVANE_PACKAGE_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
