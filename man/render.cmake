# Renders the vurev man page with help2man: the tool's own help, then the
# help of each of its commands, then the hand-written sections.
#
#   cmake -DHELP2MAN=... -DPROGRAM=.../vurev -DVERSION=1.0 -DEXTRA=vurev.h2m
#         -DOUTPUT=vurev.1 -P render.cmake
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
string(FIND "${top}" "\n\n" last REVERSE)
string(SUBSTRING "${top}" ${last} -1 footer)

set(commands "[COMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  run_help(help ${name})
  string(REPLACE "${footer}" "\n" help "${help}")
  string(STRIP "${help}" help)
  to_roff(help "${help}")
  string(APPEND commands ".SS \"vurev ${name}\"\n.nf\n${help}\n.fi\n")
endforeach()

get_filename_component(directory ${OUTPUT} DIRECTORY)
set(include ${directory}/vurev-commands.h2m)
file(WRITE ${include} "${commands}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --version-string=${VERSION}
          "--name=read, write and poll an ABB Procontic CS 31 PLC"
          --include=${include} --include=${EXTRA} --output=${OUTPUT} ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${status}")
endif()
