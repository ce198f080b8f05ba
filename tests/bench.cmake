# SPDX-License-Identifier: MIT
#
# bench/startup in a quick form, a few timed runs: its table has a row for
# each floor, and a row that must run in an empty environment passes;
# a row that fails to print the two lines fails the run.
#
include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")

set(bench "${CMAKE_COMMAND}" -E env BUILD=${BUILD_DIR} CONFIG=$ENV{LISTEN_ADDRESS_BUILD_TYPE} BUILT=yes
    RUNS=3 ROUNDS=1 "${SOURCE_DIR}/bench/startup")
set(emptyEnvironmentOnly "sh -c '[ -z \"\$HOME\" ] && printf \"tcp\\\\n:80\\\\n\"'")
capture(quick IN "${SOURCE_DIR}" COMMAND ${bench} "${emptyEnvironmentOnly}")
if(NOT quick_status EQUAL 0)
  message(FATAL_ERROR "bench/startup failed with ${quick_status}:\n${quick_out}${quick_err}")
endif()
foreach(row "listen-address" "libc floor" "glibc build" "no-libc floor" "spawn only" "sh -c")
  if(NOT quick_out MATCHES "(^|\n)${row}[^\n]* [0-9]+ +[0-9.]+ +[0-9]+ +[0-9.]+ +[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+\n")
    message(FATAL_ERROR "bench/startup printed no full row for ${row}:\n${quick_out}")
  endif()
endforeach()

capture(refused IN "${SOURCE_DIR}" COMMAND ${bench} /bin/false)
if(refused_status EQUAL 0 OR NOT refused_err MATCHES "/bin/false did not print the two lines")
  message(FATAL_ERROR "bench/startup counted a row that prints nothing and exits 1:\n"
                      "${refused_out}${refused_err}")
endif()
