# SPDX-License-Identifier: MIT
#
# Checks the manual page as the build produced it. MODE says which check:
#
#   examples     the EXAMPLES, run as a reader would paste them into sh,
#                with the program on PATH: the script prints its line,
#                and the host, :: for every address, and the port reach
#                python3 as arguments (a stub that prints them: the real
#                one would serve port 80) and
#                the socket unit is written with ListenStream=80;
#   socket-unit  that unit passes systemd-analyze verify beside the
#                service that the example writes too, where
#                ListenStream=:80 is refused;
#   service-unit the sandboxed service passes systemd-analyze verify with
#                no word, run from the program as built, where a unit
#                with a call that does not exist draws one, and its
#                SystemCallFilter= allows the very calls that SECURITY
#                CONSIDERATIONS lists for musl.
#
# Each check must also fail on a page with a fault in it, to show that it
# sees faults at all. MODE is given; the rest comes from tests/run.cmake.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
set(WORK_DIR "${CMAKE_CURRENT_BINARY_DIR}/work")
set(PAGE "${BUILD_DIR}/listen-address.1")
find_program(PROGRAM listen-address NO_CACHE REQUIRED)

# The examples of the page as a reader copies them: sets out_count, and
# out_0, out_1... to the text of each .EX block of the EXAMPLES section,
# with the roff escapes it uses undone.
function(examples page out)
  string(FIND "${page}" "\n.SH EXAMPLES\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "the manual page has no EXAMPLES section")
  endif()
  math(EXPR start "${start} + 14")
  string(SUBSTRING "${page}" ${start} -1 section)
  string(FIND "${section}" "\n.SH " end)
  string(SUBSTRING "${section}" 0 ${end} section)
  set(count 0)
  while(section MATCHES "\n\\.EX\n")
    string(FIND "${section}" "\n.EX\n" start)
    math(EXPR start "${start} + 5")
    string(SUBSTRING "${section}" ${start} -1 section)
    string(FIND "${section}" "\n.EE\n" end)
    string(SUBSTRING "${section}" 0 ${end} block)
    string(SUBSTRING "${section}" ${end} -1 section)
    string(REPLACE "\\-" "-" block "${block}")
    string(REPLACE "\\(aq" "'" block "${block}")
    string(REPLACE "\\(rs" "\\" block "${block}")
    if(block MATCHES "\\\\[^n]")
      message(FATAL_ERROR "an example holds a roff escape that is not undone here:\n${block}")
    endif()
    set(${out}_${count} "${block}\n" PARENT_SCOPE)
    math(EXPR count "${count} + 1")
  endwhile()
  set(${out}_count ${count} PARENT_SCOPE)
endfunction()

# Runs the example script in WORK_DIR with sh, the program's directory and
# then stubs first on PATH; sets out to what it printed, and fails unless
# it succeeds.
function(run_example script out)
  get_filename_component(bin "${PROGRAM}" DIRECTORY)
  file(WRITE "${WORK_DIR}/example.sh" "${script}")
  capture(example IN "${WORK_DIR}"
          COMMAND "${CMAKE_COMMAND}" -E env "PATH=${WORK_DIR}/stubs:${bin}:$ENV{PATH}" sh example.sh)
  if(NOT example_status EQUAL 0)
    message(FATAL_ERROR "the example failed with ${example_status}:\n${script}\n"
                        "${example_out}${example_err}")
  endif()
  set(${out} "${example_out}${example_err}" PARENT_SCOPE)
endfunction()

# A stub command in WORK_DIR/stubs that runs body with sh.
function(stub name body)
  file(WRITE "${WORK_DIR}/stubs/${name}" "#!/bin/sh\n${body}\n")
  file(CHMOD "${WORK_DIR}/stubs/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()


file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(READ "${PAGE}" page)

if(MODE STREQUAL "examples" OR MODE STREQUAL "socket-unit" OR MODE STREQUAL "service-unit")
  examples("${page}" example)
  if(NOT example_count EQUAL 4)
    message(FATAL_ERROR "expected four examples (a script, a listener, a socket unit, a "
                        "service unit), found ${example_count}")
  endif()
  set(script "${example_0}")
  set(listener "${example_1}")
  set(unit "${example_2}")
  set(service "${example_3}")
  if(MODE STREQUAL "service-unit")
    # The calls the unit allows, and those the page lists for musl.
    string(REGEX MATCHALL "SystemCallFilter=[^\n]*" filters "${service}")
    string(REPLACE "SystemCallFilter=" "" allowed "${filters}")
    string(REPLACE " " ";" allowed "${allowed}")
    if(NOT page MATCHES "\n\.TP 7\nmusl\n([^\n]*)\n")
      message(FATAL_ERROR "the page lists no calls for musl")
    endif()
    string(REGEX REPLACE "[,;] *| +" ";" listed "${CMAKE_MATCH_1}")
    list(SORT allowed)
    list(SORT listed)
    if(NOT allowed STREQUAL listed)
      message(FATAL_ERROR "the service unit allows ${allowed}, the page lists ${listed}")
    endif()
    find_program(real systemd-analyze NO_CACHE REQUIRED)
    string(REPLACE "/usr/local/bin/listen-address" "${PROGRAM}" service "${service}")
    foreach(kind real control)
      if(kind STREQUAL "control")
        string(REPLACE "tkill" "tkill no_such_call" service "${service}")
      endif()
      file(WRITE "${WORK_DIR}/listen-address.service" "${service}")
      capture(verify IN "${WORK_DIR}" COMMAND "${real}" verify ./listen-address.service)
      set(said "${verify_out}${verify_err}")
      if(kind STREQUAL "real" AND (NOT verify_status EQUAL 0 OR NOT said STREQUAL ""))
        message(FATAL_ERROR "systemd-analyze verify said, with status ${verify_status}:\n${said}")
      elseif(kind STREQUAL "control" AND said STREQUAL "")
        message(FATAL_ERROR "systemd-analyze verify said nothing of a call that does not exist")
      endif()
    endforeach()
  elseif(MODE STREQUAL "examples")
    run_example("${script}" printed)
    if(NOT printed STREQUAL "listening with tcp on :80\n")
      message(FATAL_ERROR "the script printed '${printed}', not 'listening with tcp on :80'")
    endif()
    stub(python3 "printf '%s\\n' \"$@\"")
    run_example("${script}${listener}" printed)
    if(NOT printed MATCHES "\n-m\nhttp\\.server\n--bind\n::\n80\n$")
      message(FATAL_ERROR "python3 was not asked to serve port 80 on every address:\n${printed}")
    endif()
    stub(systemd-analyze "test \"$*\" = 'verify ./app.socket'")
    run_example("${script}${unit}" printed)
    file(READ "${WORK_DIR}/app.socket" written)
    if(NOT written STREQUAL "[Socket]\nListenStream=80\n")
      message(FATAL_ERROR "the socket unit example wrote:\n${written}")
    endif()
  else()
    find_program(real systemd-analyze NO_CACHE REQUIRED)
    stub(systemd-analyze "exec '${real}' \"$@\"")
    # The example writes the service beside the unit: without it, verify
    # refuses the unit.
    run_example("${script}${unit}" printed)
    # The control: the target as it stands, which systemd takes for no port.
    file(WRITE "${WORK_DIR}/app.socket" "[Socket]\nListenStream=:80\n")
    capture(verify IN "${WORK_DIR}" COMMAND systemd-analyze verify ./app.socket)
    if(verify_status EQUAL 0)
      message(FATAL_ERROR "systemd-analyze verify passed ListenStream=:80, so it shows nothing")
    endif()
  endif()

else()
  message(FATAL_ERROR "unknown MODE: ${MODE}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
