# Host-side checks of the built libraries.

# The host header compiles as strict C.
add_executable(vurev_header_check ${CMAKE_CURRENT_LIST_DIR}/host/header_check.c)
set_target_properties(vurev_header_check PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF)
target_link_libraries(vurev_header_check PRIVATE vurev_host_api)
add_test(NAME host.header_compiles_as_c COMMAND vurev_header_check)

# A C host that dlopens runtime and driver with RTLD_LOCAL.
add_executable(vurev_dlopen_host ${CMAKE_CURRENT_LIST_DIR}/host/dlopen_host.c)
target_link_libraries(vurev_dlopen_host PRIVATE vurev_host_api ${CMAKE_DL_LIBS})
add_dependencies(vurev_dlopen_host vurev zuntak)
add_test(NAME host.dlopen_local_binds_runtime_err
  COMMAND vurev_dlopen_host $<TARGET_FILE:zuntak> $<TARGET_FILE:vurev>)

# The library's dynamic symbols: QenMain alone.
add_test(NAME host.driver_exports_qenmain_only
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/exported_symbols.sh ${CMAKE_NM} $<TARGET_FILE:vurev>)

# A Python host using ctypes.
# (Not in sanitizer builds: the interpreter does not carry the sanitizer runtime.)
if(VUREV_SANITIZER STREQUAL "")
  find_package(Python3 COMPONENTS Interpreter)
endif()
if(Python3_Interpreter_FOUND)
  add_test(NAME host.python_ctypes_binds_runtime_err
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/host/ctypes_host.py
      $<TARGET_FILE:zuntak> $<TARGET_FILE:vurev>)
endif()
set_tests_properties(host.header_compiles_as_c host.dlopen_local_binds_runtime_err
  host.driver_exports_qenmain_only PROPERTIES LABELS driver)
if(Python3_Interpreter_FOUND)
  set_tests_properties(host.python_ctypes_binds_runtime_err PROPERTIES LABELS driver)
endif()
