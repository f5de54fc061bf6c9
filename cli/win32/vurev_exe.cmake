# vurev.exe: the vurev command cross-built for Windows.  It loads VUREV.DLL
# with LoadLibrary from its own directory, and is linked to ZUNTAK.dll for the
# log handler.  The built-in PLC simulator needs a POSIX pseudo-terminal, so
# on Windows a port (--port COMn) is required.
#
# CLI11 and nlohmann/json are header-only libraries; the host's copies are
# reached through a directory of their own, so that no other host header gets
# in front of the MinGW ones.
set(header_shim ${CMAKE_BINARY_DIR}/cli-header-include)
file(MAKE_DIRECTORY ${header_shim})
foreach(header CLI/CLI.hpp nlohmann/json.hpp)
  get_filename_component(header_dir ${header} DIRECTORY)
  find_path(VUREV_${header_dir}_ROOT ${header}
    PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VUREV_${header_dir}_ROOT)
    message(STATUS "${header} not found: vurev.exe is not built")
    return()
  endif()
  file(CREATE_LINK ${VUREV_${header_dir}_ROOT}/${header_dir} ${header_shim}/${header_dir} SYMBOLIC)
endforeach()

add_executable(vurev_cli
  main.cpp
  ${vurev_cli_sources}
  win32/builtin_plc.cpp
  ${CMAKE_SOURCE_DIR}/sim/area.cpp
  ${CMAKE_SOURCE_DIR}/sim/command_line.cpp)
set_target_properties(vurev_cli PROPERTIES OUTPUT_NAME vurev)
target_compile_definitions(vurev_cli PRIVATE VUREV_VERSION="${PROJECT_VERSION}")
target_include_directories(vurev_cli SYSTEM PRIVATE ${header_shim})
target_include_directories(vurev_cli PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(vurev_cli PRIVATE vurev_host)
target_link_options(vurev_cli PRIVATE -static-libgcc -static-libstdc++)
add_dependencies(vurev_cli vurev)
