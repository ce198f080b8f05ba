# SPDX-License-Identifier: MIT
#
# Renders the manual page, as the build produced it, the way man(1) does, and
# requires no warning and the project's version in the footer. A page with a
# fault in it must draw a warning, to show that warnings are seen at all.
#
# Inputs: MAN, PAGE, VERSION, WORK_DIR.

function(render page out)
  execute_process(COMMAND "${MAN}" --warnings -l "${page}"
                  OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status
                  ENCODING UTF-8)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "man failed on ${page}: ${warnings}")
  endif()
  set(${out} "${warnings}" PARENT_SCOPE)
  set(${out}_text "${text}" PARENT_SCOPE)
endfunction()

set(ENV{MANWIDTH} 80)
render("${PAGE}" warnings)
if(NOT warnings STREQUAL "")
  message(FATAL_ERROR "the manual page draws warnings:\n${warnings}")
endif()
# The footer is the last line: the version at both ends, the date between.
string(REGEX MATCH "[^\n]+\n*$" footer "${warnings_text}")
if(NOT footer MATCHES "^listen-address ${VERSION} .* listen-address ${VERSION}\n*$")
  message(FATAL_ERROR "the manual page's footer does not show version ${VERSION}: ${footer}")
endif()
foreach(heading NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES)
  if(NOT warnings_text MATCHES "\n${heading}\n")
    message(FATAL_ERROR "the manual page has no ${heading} section")
  endif()
endforeach()

file(READ "${PAGE}" page)
string(REPLACE ".Sh EXIT STATUS" ".Bd -literal\n.Sh EXIT STATUS" broken "${page}")
file(WRITE "${WORK_DIR}/broken.1" "${broken}")
render("${WORK_DIR}/broken.1" brokenWarnings)
file(REMOVE "${WORK_DIR}/broken.1")
if(brokenWarnings STREQUAL "")
  message(FATAL_ERROR "a page with an unclosed display drew no warning")
endif()
