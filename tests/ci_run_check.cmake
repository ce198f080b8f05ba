# SPDX-License-Identifier: MIT
#
# .ci/run fails when any of its steps fails, also one whose output it
# keeps through tee. It runs here in a scratch tree with its own scripts
# and the README, with stand-ins for every tool it calls: first with all of
# them passing, when it must pass, to show that the stand-ins are enough;
# then with the sanitizers' workflow failing, when it must fail.
#
# Inputs: SOURCE_DIR, WORK_DIR, GIT.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(tree "${WORK_DIR}/tree")
set(stubs "${WORK_DIR}/stubs")
file(MAKE_DIRECTORY "${tree}/.ci")
foreach(file .ci/run .ci/no-skipped-tests .ci/tidy README.md)
  get_filename_component(dir "${tree}/${file}" DIRECTORY)
  file(COPY "${SOURCE_DIR}/${file}" DESTINATION "${dir}")
endforeach()
file(WRITE "${tree}/unit.cpp" "int main() {}\n")
run("${GIT}" -C "${tree}" init --quiet)
run("${GIT}" -C "${tree}" add unit.cpp)

# A stand-in command in stubs that runs body with sh.
function(stub name body)
  file(WRITE "${stubs}/${name}" "#!/bin/sh\n${body}\n")
  file(CHMOD "${stubs}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
stub(dpkg-query "echo 'install ok installed'")
stub(apt-get "echo 'apt-get: not here' >&2; exit 1")
stub(clang-format "exit 0")
stub(clang-tidy "exit 0")
stub(ctest [[
case "$*" in
  *-N*) echo 'Total Tests: 2' ;;
  *) echo '100% tests passed, 0 tests failed out of 2' ;;
esac]])
stub(cmake [[
case "$*" in
  *--workflow*) echo 'the sanitizers workflow'; exit "${WORKFLOW_STATUS:-0}" ;;
  *"--target listen-address"*)
    mkdir -p build && printf 'one\ntwo\n' > build/expected-output &&
    printf '#!/bin/sh\nprintf "one\\ntwo\\n"\n' > build/listen-address &&
    chmod +x build/listen-address ;;
esac]])

# Runs .ci/run with the stand-ins first on PATH and the environment given;
# sets out to its status and out_said to what it printed.
function(ci out)
  capture(ci IN "${tree}"
          COMMAND "${CMAKE_COMMAND}" -E env "PATH=${stubs}:$ENV{PATH}" ${ARGN} bash .ci/run)
  set(${out} "${ci_status}" PARENT_SCOPE)
  set(${out}_said "${ci_out}${ci_err}" PARENT_SCOPE)
endfunction()

ci(passing)
if(NOT passing EQUAL 0)
  message(FATAL_ERROR ".ci/run failed with every step passing:\n${passing_said}")
endif()
ci(failing WORKFLOW_STATUS=1)
if(failing EQUAL 0)
  message(FATAL_ERROR ".ci/run passed with the sanitizers' workflow failing:\n${failing_said}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
