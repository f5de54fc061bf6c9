# The gateway's tests: its parts with fake lines in the process, and the
# vurev gateway command against the simulator with real Modbus clients.
if(TARGET vurev_gateway_tests)
  target_link_libraries(vurev_gateway_tests PRIVATE vurev_gateway vurev_gateway_command)
endif()

# Real clients that no one here wrote (mbpoll, pymodbus) through the built
# vurev gateway on vurev-sim; the system's Python, where Debian's pymodbus is.
find_program(VUREV_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(VUREV_SYSTEM_PYTHON AND TARGET vurev_gateway_command)
  foreach(case clients bad_files)
    add_test(NAME GatewayClients.${case}
      COMMAND ${VUREV_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/gateway/clients_test.py
        ${CMAKE_BINARY_DIR} ${case})
    set_tests_properties(GatewayClients.${case} PROPERTIES TIMEOUT 180 LABELS gateway)
  endforeach()
endif()
