# The vurev command's tests: unit tests of its helpers, and runs of the built
# program.
if(TARGET vurev_cli_tests AND TARGET vurev_cli_lib)
  target_link_libraries(vurev_cli_tests PRIVATE vurev_cli_lib)
  add_dependencies(vurev_cli_tests vurev_cli)
endif()
