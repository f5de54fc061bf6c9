# Installation and packages.
#
#   cmake --install build --prefix /usr/local       the files, by hand
#   cmake --workflow --preset package               build-package/vurev_<v>_<arch>.deb
#   cpack --config build-win/CPackConfig.cmake -B build-win   the Windows .zip
#
# On Linux the command goes to bin/, the driver and the runtime to the
# library directory, the host header to include/vurev/ and the man page to
# share/man/man1/.  The programs find the libraries relative to themselves
# ($ORIGIN), so an installed tree works wherever it is unpacked.  The Windows
# package is flat: the DLLs beside vurev.exe, as Windows looks for them.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS vurev zuntak RUNTIME DESTINATION . LIBRARY DESTINATION .)
  if(TARGET vurev_cli)
    install(TARGETS vurev_cli RUNTIME DESTINATION .)
  endif()
  install(FILES README.md DESTINATION .)
  install(FILES packaging/README-windows.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # The driver looks for the runtime beside itself; the command for both
  # libraries in the library directory next to its own bin/.
  file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(vurev PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(vurev_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  install(TARGETS vurev zuntak LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS vurev_cli vurev-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES include/vurev/qen.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vurev)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The man pages are rendered from the programs' help with help2man, so
  # they say what the programs say.  VUREV_MANPAGE ON makes it required (packages),
  # AUTO renders it where help2man is installed (sanitizer builds skip it).
  set(VUREV_MANPAGE AUTO CACHE STRING "Render the man page with help2man: ON, OFF or AUTO")
  if(VUREV_MANPAGE STREQUAL "ON")
    find_program(VUREV_HELP2MAN help2man REQUIRED)
  elseif(VUREV_MANPAGE STREQUAL "AUTO" AND VUREV_SANITIZER STREQUAL "")
    find_program(VUREV_HELP2MAN help2man)
  endif()
  if(VUREV_HELP2MAN AND NOT VUREV_MANPAGE STREQUAL "OFF")
    set(pages)
    foreach(page IN ITEMS "vurev_cli|vurev|read, write and poll an ABB Procontic CS 31 PLC"
                          "vurev-sim|vurev-sim|a simulated ABB Procontic CS 31 PLC on a pseudo-terminal")
      string(REPLACE "|" ";" page "${page}")
      list(GET page 0 target)
      list(GET page 1 name)
      list(GET page 2 summary)
      set(manpage ${CMAKE_BINARY_DIR}/man/${name}.1)
      add_custom_command(OUTPUT ${manpage} ${manpage}.gz
        COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${VUREV_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${target}>
                "-DNAME=${summary}" -DVERSION=${PROJECT_VERSION}
                -DEXTRA=${CMAKE_SOURCE_DIR}/man/${name}.h2m -DOUTPUT=${manpage}
                -P ${CMAKE_SOURCE_DIR}/man/render.cmake
        DEPENDS ${target} ${CMAKE_SOURCE_DIR}/man/${name}.h2m ${CMAKE_SOURCE_DIR}/man/render.cmake
        COMMENT "Rendering the ${name} man page")
      list(APPEND pages ${manpage}.gz)
    endforeach()
    add_custom_target(vurev_manpages ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(STATUS "help2man not found: the man pages are not rendered")
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The driver and the runtime are found through the programs' RUNPATH, not
  # through other packages.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "VUREV project")
set(CPACK_PACKAGE_CONTACT "VUREV maintainers <vurev@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Serial driver for the ABB Procontic CS 31 PLC, with a command-line host and a PLC simulator")
set(CPACK_PACKAGE_DESCRIPTION
  "The VUREV plug-in driver (libvurev.so, exporting QenMain), a stand-in runtime library \
(libzuntak.so), the vurev command that reads, writes and polls PLC operands through the driver, \
and vurev-sim, a PLC simulator on a pseudo-terminal.")
set(CPACK_STRIP_FILES ON)
include(CPack)
