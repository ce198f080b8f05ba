# Renders the manual page as man(1) does and requires no warning. A page
# with a fault in it must draw one, to show that warnings are seen at all.
#
# Inputs: MAN, PAGE, WORK_DIR.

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
