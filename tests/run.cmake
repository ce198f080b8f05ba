# SPDX-License-Identifier: MIT
#
# run(command...): runs a command, and fails with what it printed unless it
# succeeds. Shared by the cmake -P checks.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed:\n${out}")
  endif()
endfunction()
