# The layer graph holds: each layer's sources are compiled with include
# directories that reach its own folder and the folders of the layers below
# it, and no other.  Each case compiles a one-line probe that includes the
# header with exactly the include directories of the layer's own sources.
# A header of a layer above must be reported missing; a header of the layer
# itself or of one below must compile (which also shows the probe works).
set(layer_probe ${CMAKE_CURRENT_LIST_DIR}/probe/include_probe.cpp)

# layer target | header | reached or refused
set(layer_cases
  vurev_boundary     boundary/log.h             reached
  vurev_boundary     platform/platform.h        refused
  vurev_boundary     driver/lifecycle.h         refused
  vurev_platform     platform/platform.h        reached
  vurev_platform     boundary/log.h             reached
  vurev_platform     serial/serial_port.h       refused
  vurev_serial       serial/framing.h           reached
  vurev_serial       platform/platform.h        reached
  vurev_serial       address/operand_class.h    refused
  vurev_serial       transaction/transfer.h     refused
  vurev_serial       driver/shutdown.h          refused
  vurev_address      address/parser.h           reached
  vurev_address      boundary/log.h             reached
  vurev_address      serial/framing.h           refused
  vurev_address      transaction/request.h      refused
  vurev_address      driver/lifecycle.h         refused
  vurev_transaction  transaction/transfer.h     reached
  vurev_transaction  address/operand_class.h    reached
  vurev_transaction  serial/framing.h           reached
  vurev_transaction  driver/lifecycle.h         refused
  vurev_transaction  driver/shutdown.h          refused
  vurev_driver       driver/lifecycle.h         reached
  vurev_driver       transaction/transfer.h     reached
  vurev_driver       address/parser.h           reached
  vurev_host         host/instance.h            reached
  vurev_host         boundary/log.h             refused
  vurev_host         driver/shutdown.h          refused
  vurev_host         transaction/transfer.h     refused)

list(LENGTH layer_cases layer_case_fields)
math(EXPR layer_last "${layer_case_fields} - 1")
foreach(at RANGE 0 ${layer_last} 3)
  math(EXPR header_at "${at} + 1")
  math(EXPR outcome_at "${at} + 2")
  list(GET layer_cases ${at} layer)
  list(GET layer_cases ${header_at} header)
  list(GET layer_cases ${outcome_at} outcome)

  # An interface library compiles nothing of its own: what it gives its users
  # is what it may use itself.
  get_target_property(type ${layer} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(dirs "$<TARGET_PROPERTY:${layer},INTERFACE_INCLUDE_DIRECTORIES>")
  else()
    set(dirs "$<TARGET_PROPERTY:${layer},INCLUDE_DIRECTORIES>")
  endif()

  string(REPLACE "/" "." header_name ${header})
  set(name layers.${layer}.${outcome}.${header_name})
  add_test(NAME ${name}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
      "-I$<JOIN:${dirs},;-I>" "-DPROBE_HEADER=\"${header}\"" ${layer_probe}
    COMMAND_EXPAND_LISTS)
  if(outcome STREQUAL "refused")
    string(REPLACE "." "\\." header_pattern ${header})
    set_tests_properties(${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${header_pattern}: No such file|'${header_pattern}' file not found")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS layers)
endforeach()
