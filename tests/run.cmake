# SPDX-License-Identifier: MIT
#
# What the cmake -P checks share. run(command...) runs a command, and fails
# with what it printed unless it succeeds. skip(why) ends a check that
# cannot run here, printing "SKIPPED: why", which ctest reports as a skip.
# Run as a script itself, with SKIP set, it only skips: the stand-in for a
# check whose tool is missing.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed:\n${out}")
  endif()
endfunction()

macro(skip why)
  message(STATUS "SKIPPED: ${why}")
  return()
endmacro()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED SKIP)
  skip("${SKIP}")
endif()
