# SPDX-License-Identifier: MIT
#
# CI fails on a skipped test by reading ctest's output with
# .ci/no-skipped-tests. Here ctest runs two small projects of its own: in
# one a test skips, and the check must fail naming it; in the other no test
# skips, but configure's output and a test's name say "skipped", and the
# check must pass; given both logs, it must fail. A log it cannot read must
# fail it too. And .ci/run must
# run the check on the log of every suite run that it keeps.
#
# Inputs: SOURCE_DIR, WORK_DIR.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")

# Runs ctest on a project of tests that each run the command given in
# their list, and sets out to the path of the whole log, configure's
# output included.
function(ctest_log name out)
  set(project "${WORK_DIR}/${name}")
  set(body "cmake_minimum_required(VERSION 3.25)\nproject(${name} NONE)\nenable_testing()\n")
  string(APPEND body "message(STATUS \"Tests skipped for want of a tool: none\")\n")
  foreach(test IN LISTS ARGN)
    string(APPEND body "add_test(NAME ${test} COMMAND \${CMAKE_COMMAND} -E echo ${test})\n"
           "set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION \"^skips\")\n")
  endforeach()
  file(WRITE "${project}/CMakeLists.txt" "${body}")
  run("${CMAKE_COMMAND}" -S "${project}" -B "${project}/build")
  set(configured "${ran_out}")
  run(ctest --test-dir "${project}/build")
  file(WRITE "${project}.log" "${configured}${ran_out}")
  set(${out} "${project}.log" PARENT_SCOPE)
endfunction()

# Runs the check on the logs that follow out; sets out to its status and
# out_said to what it printed.
function(check out)
  capture(check COMMAND bash "${SOURCE_DIR}/.ci/no-skipped-tests" ${ARGN})
  set(${out} "${check_status}" PARENT_SCOPE)
  set(${out}_said "${check_out}${check_err}" PARENT_SCOPE)
endfunction()

ctest_log(skipping skipLog passes skips-for-want-of-strace)
check(skipping "${skipLog}")
if(skipping EQUAL 0 OR NOT skipping_said MATCHES "skips-for-want-of-strace")
  file(READ "${skipLog}" log)
  message(FATAL_ERROR "a skipped test passed the check:\n${skipping_said}\n${log}")
endif()

ctest_log(running runLog passes nothing-skipped-here)
check(running "${runLog}")
if(NOT running EQUAL 0)
  message(FATAL_ERROR "a log with no skipped test failed the check:\n${running_said}")
endif()

# Every log given is read, not the first alone.
check(both "${runLog}" "${skipLog}")
if(both EQUAL 0)
  message(FATAL_ERROR "a skipped test in the second of two logs passed the check")
endif()

check(unreadable "${WORK_DIR}/no-such.log")
if(unreadable EQUAL 0)
  message(FATAL_ERROR "a log that cannot be read passed the check")
endif()
file(READ "${SOURCE_DIR}/.ci/run" ci)
string(REGEX MATCHALL "tee (-a )?\"\\$logs/[a-z]+\"" kept "${ci}")
string(REGEX MATCH "\n\\.ci/no-skipped-tests [^\n]*" checked "${ci}")
if(NOT kept OR NOT checked)
  message(FATAL_ERROR ".ci/run keeps no suite log, or does not check one with .ci/no-skipped-tests")
endif()
foreach(log IN LISTS kept)
  string(REGEX REPLACE "^tee (-a )?" "" log "${log}")
  string(FIND "${checked}" "${log}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR ".ci/run does not check ${log} for skipped tests: ${checked}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
