# SPDX-License-Identifier: MIT
#
# Renders the manual page, as the build produced it, the way man(1) does,
# and lints it with mandoc: no warning from either, the version and release
# date in the footer, and no "BSD" in the header or footer. A page with a
# fault in it must draw warnings from both, to show that warnings are seen
# at all.
#
# Inputs: MAN, MANDOC (empty if not installed), PAGE, VERSION, DATE, WORK_DIR.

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

# mandoc's complaints about page, empty if there are none.
function(lint page out)
  execute_process(COMMAND "${MANDOC}" -Tlint -W warning "${page}"
                  OUTPUT_VARIABLE complaints ERROR_VARIABLE complaints RESULT_VARIABLE status)
  if(NOT status EQUAL 0 AND complaints STREQUAL "")
    set(complaints "mandoc exited with ${status}")
  endif()
  set(${out} "${complaints}" PARENT_SCOPE)
endfunction()

set(ENV{MANWIDTH} 80)
render("${PAGE}" warnings)
if(NOT warnings STREQUAL "")
  message(FATAL_ERROR "the manual page draws warnings from man:\n${warnings}")
endif()
if(MANDOC)
  lint("${PAGE}" complaints)
  if(NOT complaints STREQUAL "")
    message(FATAL_ERROR "mandoc finds fault with the manual page:\n${complaints}")
  endif()
endif()

string(REGEX MATCH "^[^\n]+" header "${warnings_text}")
string(REGEX MATCH "[^\n]+\n*$" footer "${warnings_text}")
if(NOT header MATCHES "^LISTEN-ADDRESS\\(1\\) +General Commands Manual +LISTEN-ADDRESS\\(1\\)$")
  message(FATAL_ERROR "unexpected header: ${header}")
endif()
string(REGEX REPLACE "\\." "\\\\." version "${VERSION}")
if(NOT footer MATCHES "^${version} +${DATE} +LISTEN-ADDRESS\\(1\\)\n*$")
  message(FATAL_ERROR "the footer does not show version ${VERSION} and date ${DATE}: ${footer}")
endif()
foreach(heading NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT EXAMPLES DIAGNOSTICS)
  if(NOT warnings_text MATCHES "\n${heading}\n")
    message(FATAL_ERROR "the manual page has no ${heading} section")
  endif()
endforeach()

file(READ "${PAGE}" page)
string(REPLACE ".SH EXIT STATUS" ".RS\n.RS\n.SH EXIT STATUS\n.blah" broken "${page}")
file(WRITE "${WORK_DIR}/broken.1" "${broken}")
render("${WORK_DIR}/broken.1" brokenWarnings)
if(brokenWarnings STREQUAL "")
  message(FATAL_ERROR "man drew no warning from a page with an unknown request")
endif()
if(MANDOC)
  lint("${WORK_DIR}/broken.1" brokenComplaints)
  if(brokenComplaints STREQUAL "")
    message(FATAL_ERROR "mandoc found no fault in a page with an unknown request")
  endif()
endif()
file(REMOVE "${WORK_DIR}/broken.1")
