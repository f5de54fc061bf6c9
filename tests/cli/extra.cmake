# The vurev command's tests: unit tests of its helpers, and runs of the built
# program.
if(TARGET vurev_cli_tests AND TARGET vurev_cli_lib)
  target_link_libraries(vurev_cli_tests PRIVATE vurev_cli_lib)
  add_dependencies(vurev_cli_tests vurev_cli)
endif()

# The installed tree: cmake --install into a scratch directory, the installed
# program run from elsewhere.
if(TARGET vurev_cli)
  add_test(NAME cli.installed_tree_finds_its_driver
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/installed_tree.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(cli.installed_tree_finds_its_driver PROPERTIES LABELS cli TIMEOUT 120)
endif()
