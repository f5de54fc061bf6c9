# Every tracked C and C++ file is formatted as .clang-format says: the check
# runs clang-format without changing anything and fails on the first
# difference.  It looks at the files as they are in the working tree, so a
# change is checked before it is committed.  Run `clang-format -i` on a file
# it names.
find_program(VUREV_CLANG_FORMAT NAMES clang-format-14 clang-format)
find_package(Git QUIET)
if(VUREV_CLANG_FORMAT AND GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  add_test(NAME format.clang_format
    COMMAND sh -c "\"$1\" -C \"$2\" ls-files -z -- '*.c' '*.cpp' '*.h' | (cd \"$2\" && xargs -0 -r \"$3\" --dry-run --Werror)"
      format_check ${GIT_EXECUTABLE} ${CMAKE_SOURCE_DIR} ${VUREV_CLANG_FORMAT})
  set_tests_properties(format.clang_format PROPERTIES LABELS format)
else()
  message(STATUS "clang-format or git not found: the format check is not run")
endif()
