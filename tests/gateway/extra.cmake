# The gateway's tests: its parts with fake lines in the process, and the
# vurev gateway command against the simulator with real Modbus clients.
if(TARGET vurev_gateway_tests)
  target_link_libraries(vurev_gateway_tests PRIVATE vurev_gateway)
endif()
