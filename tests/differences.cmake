# SPDX-License-Identifier: MIT
#
# Whether two files that should be the same bytes are, and where not, in
# words that a packager can act on; for the cmake -P checks of
# reproducibility, which include run.cmake first.
#
#   file_difference(a b out) sets out to nothing if cmp finds a and b the
#     same bytes, or else to what diffoscope says of them, cut short: the
#     ELF section or the archive member that differs, and how.
#
# Run as a script, with -D A=FILE -D B=FILE, it prints what it sets.

function(file_difference a b out)
  set(${out} "" PARENT_SCOPE)
  capture(same COMMAND cmp --silent "${a}" "${b}")
  if(same_status EQUAL 0)
    return()
  elseif(NOT same_status EQUAL 1)
    message(FATAL_ERROR "cmp could not compare ${a} and ${b}:\n${same_err}")
  endif()
  find_program(diffoscope diffoscope NO_CACHE)
  if(NOT diffoscope)
    set(${out} "${b} differs from ${a}; diffoscope (Debian: diffoscope-minimal) would say where"
        PARENT_SCOPE)
    return()
  endif()
  # Enough to name where they differ, not the whole of a disassembly.
  capture(report COMMAND "${diffoscope}" --no-progress --max-text-report-size 4000
          --max-diff-block-lines 20 --text - "${a}" "${b}")
  if(NOT report_status EQUAL 1)
    message(FATAL_ERROR "diffoscope could not compare ${a} and ${b} "
                        "(status ${report_status}):\n${report_err}")
  endif()
  set(${out} "${b} differs from ${a}:\n${report_out}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
  file_difference("${A}" "${B}" difference)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${difference}")
endif()
