# Renders a program's man page with help2man: its own help, then the help
# of each of its commands (the names listed under "Subcommands:"), then the
# hand-written sections; beside OUTPUT, OUTPUT.gz for installing.
#
#   cmake -DHELP2MAN=... -DPROGRAM=.../vurev -DNAME="one-line summary" -DVERSION=1.0
#         -DEXTRA=vurev.h2m -DOUTPUT=vurev.1 -P render.cmake
cmake_minimum_required(VERSION 3.25)

function(run_help out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} --help failed: ${status}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Plain text for roff, shown as it stands: backslashes and hyphens escaped, and
# lines that would read as requests protected.
function(to_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The commands are the names listed under "Subcommands:" in the tool's help.
run_help(top)
string(REGEX MATCH "\nSubcommands:\n(  [^\n]*\n)+" listing "${top}")
string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" names "${listing}")

# The tool's closing paragraph (gates, exit status) ends every command's help
# too; the page shows it once.
set(footer "")
string(FIND "${top}" "\n\n" last REVERSE)
if(last GREATER_EQUAL 0)
  string(SUBSTRING "${top}" ${last} -1 footer)
endif()

set(commands "")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  run_help(help ${name})
  if(footer)
    string(REPLACE "${footer}" "\n" help "${help}")
  endif()
  string(STRIP "${help}" help)
  to_roff(help "${help}")
  get_filename_component(program_name ${PROGRAM} NAME)
  string(APPEND commands ".SS \"${program_name} ${name}\"\n.nf\n${help}\n.fi\n")
endforeach()

set(includes)
if(commands)
  set(include ${OUTPUT}.commands.h2m)
  file(WRITE ${include} "[COMMANDS]\n${commands}")
  list(APPEND includes --include=${include})
endif()
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --version-string=${VERSION} "--name=${NAME}"
          ${includes} --include=${EXTRA} --output=${OUTPUT} ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${status}")
endif()
# Installed compressed, as Debian's policy asks of man pages: best
# compression, and no name or time stamp in the header, so that a rebuild
# gives the same bytes.
execute_process(COMMAND gzip -9nf -k ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed: ${status}")
endif()
