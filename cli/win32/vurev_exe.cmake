# vurev.exe: the vurev command cross-built for Windows.  It loads VUREV.DLL
# with LoadLibrary from its own directory, and is linked to ZUNTAK.dll for the
# log handler.  The built-in PLC simulator needs a POSIX pseudo-terminal, so
# on Windows a port (--port COMn) is required.
#
# CLI11 is a header-only library; the host's copy is reached through a
# directory of its own, so that no other host header gets in front of the
# MinGW ones.
find_path(VUREV_CLI11_DIR CLI/CLI.hpp PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VUREV_CLI11_DIR)
  message(STATUS "CLI11 not found: vurev.exe is not built")
  return()
endif()
set(cli11_shim ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${cli11_shim})
file(CREATE_LINK ${VUREV_CLI11_DIR}/CLI ${cli11_shim}/CLI SYMBOLIC)

add_executable(vurev_cli
  main.cpp
  command_line.cpp
  cp437.cpp
  gates.cpp
  output.cpp
  plc_session.cpp
  commands.cpp
  win32/builtin_plc.cpp
  ${CMAKE_SOURCE_DIR}/sim/area.cpp
  ${CMAKE_SOURCE_DIR}/sim/command_line.cpp)
set_target_properties(vurev_cli PROPERTIES OUTPUT_NAME vurev)
target_compile_definitions(vurev_cli PRIVATE VUREV_VERSION="${PROJECT_VERSION}")
target_include_directories(vurev_cli SYSTEM PRIVATE ${cli11_shim})
target_include_directories(vurev_cli PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(vurev_cli PRIVATE vurev_host)
target_link_options(vurev_cli PRIVATE -static-libgcc -static-libstdc++)
add_dependencies(vurev_cli vurev)
