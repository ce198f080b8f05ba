# SPDX-License-Identifier: MIT
#
# Checks the manual page as the build produced it. MODE says which check:
#
#   source  every section a reader looks for is there, and each .RS and .EX
#           block is closed before the next section: neither man nor mandoc
#           warns of an open one, yet all the text after it renders
#           unfilled;
#   man     man renders it with no warning, with the version and release
#           date in the footer and no "BSD" in the header or footer;
#   mandoc  mandoc lints it with no warning;
#   examples     the EXAMPLES, run as a reader would paste them into sh,
#                with the program on PATH: the script prints its line,
#                and the host, :: for every address, and the port reach
#                python3 as arguments (a stub that prints them: the real
#                one would serve port 80) and
#                the socket unit is written with ListenStream=80;
#   facts   each fact of the table below, a phrase of the page as man
#           renders it, agrees with what a run shows;
#   socket-unit  that unit passes systemd-analyze verify beside the
#                service that the example writes too, where
#                ListenStream=:80 is refused.
#
# Each check must also fail on a page with a fault in it, to show that it
# sees faults at all. Inputs: MODE, PAGE, VERSION, DATE, WORK_DIR, and MAN,
# MANDOC, SYSTEMD_ANALYZE, STRACE, READELF, PROGRAM or BUILD_DIR for their
# modes.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")

set(sections NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT EXAMPLES DIAGNOSTICS
    FILES "SECURITY CONSIDERATIONS" "SEE ALSO")

# What is wrong with the structure of the page's text, or nothing.
function(structure_faults text out)
  set(faults "")
  foreach(section IN LISTS sections)
    if(NOT text MATCHES "(^|\n)\\.SH \"?${section}\"?\n")
      list(APPEND faults "no ${section} section")
    endif()
  endforeach()
  # Each request that opens a block, and the one that must close it.
  set(closes_RS RE)
  set(closes_EX EE)
  set(open "")
  # Only the requests that open, close or end blocks: other lines may hold
  # brackets, which a CMake list does not split inside.
  string(REGEX MATCHALL "\n\\.(RS|RE|EX|EE|SH)( [^\n]*)?" requests "\n${text}\n.SH")
  foreach(request IN LISTS requests)
    string(STRIP "${request}" request)
    if(request MATCHES "^\\.(RS|EX)( |$)")
      list(APPEND open ${CMAKE_MATCH_1})
    elseif(request MATCHES "^\\.(RE|EE)( |$)")
      set(close ${CMAKE_MATCH_1})
      set(last "")
      if(open)
        list(POP_BACK open last)
      endif()
      if(NOT "${closes_${last}}" STREQUAL close)
        list(APPEND faults ".${close} closes no block of its kind")
        set(open "")
      endif()
    elseif(open)
      list(JOIN open ", ." open)
      list(APPEND faults ".${open} still open at ${request}")
      set(open "")
    endif()
  endforeach()
  set(${out} "${faults}" PARENT_SCOPE)
endfunction()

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

function(render page out)
  capture(man COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 "${MAN}" --warnings -l "${page}")
  if(NOT man_status EQUAL 0)
    message(FATAL_ERROR "man failed on ${page}: ${man_err}")
  endif()
  set(${out} "${man_err}" PARENT_SCOPE)
  set(${out}_text "${man_out}" PARENT_SCOPE)
endfunction()

# mandoc's complaints about page, empty if there are none.
function(lint page out)
  capture(mandoc COMMAND "${MANDOC}" -Tlint -W warning "${page}")
  set(complaints "${mandoc_out}${mandoc_err}")
  if(NOT mandoc_status EQUAL 0 AND complaints STREQUAL "")
    set(complaints "mandoc exited with ${mandoc_status}")
  endif()
  set(${out} "${complaints}" PARENT_SCOPE)
endfunction()

# Fails unless complain (render or lint) finds no fault with the page and
# some fault with the broken one; sets rendered to what it made of the page.
function(check_with complain who)
  cmake_language(CALL ${complain} "${PAGE}" complaints)
  if(NOT complaints STREQUAL "")
    message(FATAL_ERROR "${who} finds fault with the manual page:\n${complaints}")
  endif()
  cmake_language(CALL ${complain} "${WORK_DIR}/broken.1" broken)
  if(broken STREQUAL "")
    message(FATAL_ERROR "${who} found no fault in a page with an unknown request")
  endif()
  set(rendered "${complaints_text}" PARENT_SCOPE)
endfunction()


# The facts of the page, each a phrase of the rendered text (in ASCII, its
# white space run together into single spaces) that must agree with a run.
# Each fact_NAME function finds its phrase and fails if it is gone or if a
# run disagrees with it.
set(page_facts diagnostic signals note pauses files)

# Finds pattern in the page; sets the parent's match_1, match_2... to its
# groups, or fails naming what the page no longer says.
function(phrase pattern what)
  if(NOT page_text MATCHES "${pattern}")
    message(FATAL_ERROR "the manual page no longer says ${what} (/${pattern}/)")
  endif()
  foreach(i RANGE 1 9)
    set(match_${i} "${CMAKE_MATCH_${i}}" PARENT_SCOPE)
  endforeach()
endfunction()

function(disagree what page ran)
  message(FATAL_ERROR "the manual page says ${what} '${page}', but a run shows '${ran}'")
endfunction()

# Runs sh -c script with the program as $0 in WORK_DIR; sets out and err to
# what it printed there and status to its exit status.
function(sh_run script)
  capture(sh IN "${WORK_DIR}" COMMAND sh -c "${script}" "${PROGRAM}")
  set(out "${sh_out}" PARENT_SCOPE)
  set(err "${sh_err}" PARENT_SCOPE)
  set(status "${sh_status}" PARENT_SCOPE)
endfunction()

function(fact_diagnostic)
  phrase("DIAGNOSTICS ([^ ]+: [^:]+: No space left on device)" "the diagnostic")
  sh_run("exec \"$0\" >/dev/full")
  if(NOT err STREQUAL "${match_1}\n" OR NOT status EQUAL 1)
    disagree("the diagnostic of a full device is" "${match_1}" "${err}, status ${status}")
  endif()
endfunction()

# The status that sh shows for a death by SIGPIPE (a writer on a FIFO whose
# only reader has gone) and by SIGXFSZ (a file size limit of 0).
function(fact_signals)
  phrase("([0-9]+) for SIGPIPE and ([0-9]+) for SIGXFSZ" "the statuses of the signals")
  set(pipe_status "${match_1}")
  set(size_status "${match_2}")
  sh_run("mkfifo fifo && { (exec 3<fifo) & exec 4>fifo; } && wait && \"$0\" >&4; echo $?")
  if(NOT out STREQUAL "${pipe_status}\n")
    disagree("a broken pipe shows" "${pipe_status}" "${out}${err}")
  endif()
  sh_run("ulimit -f 0 && \"$0\" >file; echo $?")
  if(NOT out STREQUAL "${size_status}\n")
    disagree("a file size limit shows" "${size_status}" "${out}${err}")
  endif()
endfunction()

function(fact_note)
  phrase("\"(Packaging Metadata: {[^}]*})\"" "the packaging note")
  run("${READELF}" --wide --notes "${PROGRAM}")
  string(REGEX MATCH "Packaging Metadata: {[^}]*}" note "${ran_out}")
  if(NOT note STREQUAL "${match_1}" OR
     NOT note STREQUAL "Packaging Metadata: {\"name\":\"listen-address\",\"version\":\"${VERSION}\"}")
    disagree("the note is" "${match_1}" "${note}")
  endif()
endfunction()

# Runs the program under strace with its first refusals writes refused
# (strace injects only into the calls it traces);
# sets pauses to the lengths of its sleeps in ms, and out, err and status.
function(refused refusals)
  # LeakSanitizer cannot work under ptrace, and is off there.
  capture(traced COMMAND "${STRACE}" -f -qq -e signal=none -o "${WORK_DIR}/trace"
                         -E "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0"
                         -e trace=writev,nanosleep,clock_nanosleep
                         -e inject=writev:error=EAGAIN:when=1..${refusals} "${PROGRAM}")
  file(STRINGS "${WORK_DIR}/trace" sleeps REGEX "nanosleep\\(.* = 0$")
  set(ms "")
  foreach(sleep IN LISTS sleeps)
    if(sleep MATCHES "tv_sec=0, tv_nsec=([0-9]+)000000}")
      list(APPEND ms ${CMAKE_MATCH_1})
    else()
      message(FATAL_ERROR "not a pause of whole milliseconds: ${sleep}")
    endif()
  endforeach()
  foreach(part out err status)
    set(${part} "${traced_${part}}" PARENT_SCOPE)
  endforeach()
  set(ms "${ms}" PARENT_SCOPE)
endfunction()

function(fact_pauses)
  phrase("after a pause: ([0-9, and]+) ms, then ([0-9]+) ms each" "the pauses")
  set(said "${match_1}, then ${match_2} ms each")
  string(REGEX REPLACE ",? and |, " ";" first "${match_1}")
  set(then "${match_2}")
  phrase("The ([0-9]+)rd such refusal in a row, after ([0-9]+) pauses that add up to ([0-9.]+) seconds, is given up"
         "where the program gives up")
  set(tries "${match_1}")
  set(count "${match_2}")
  set(total "${match_3}")

  refused(${tries})
  set(sum 0)
  foreach(pause IN LISTS ms)
    math(EXPR sum "${sum} + ${pause}")
  endforeach()
  list(LENGTH first firsts)
  list(SUBLIST ms 0 ${firsts} ranFirst)
  list(SUBLIST ms ${firsts} -1 ranThen)
  list(REMOVE_DUPLICATES ranThen)
  list(LENGTH ms ranCount)
  math(EXPR whole "${sum} / 1000")
  math(EXPR part "1000 + ${sum} % 1000")
  string(SUBSTRING "${part}" 1 3 part)
  set(seconds "${whole}.${part}")
  if(NOT ranFirst STREQUAL first OR NOT ranThen STREQUAL then)
    disagree("the pauses are" "${said}" "${ms}")
  endif()
  if(NOT ranCount EQUAL count OR NOT seconds STREQUAL total)
    disagree("the pauses before giving up are" "${count}, ${total} s" "${ranCount}, ${seconds} s")
  endif()
  if(NOT status EQUAL 1 OR NOT out STREQUAL "")
    disagree("the refusal is given up at" "${tries}" "status ${status}, output '${out}'")
  endif()
  math(EXPR fewer "${tries} - 1")
  refused(${fewer})
  file(READ "${BUILD_DIR}/expected-output" expected)
  if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    disagree("one refusal fewer is not given up, at" "${fewer}" "status ${status}: ${err}")
  endif()
endfunction()

function(fact_files)
  phrase("FILES (.*) SECURITY CONSIDERATIONS" "the installed files")
  string(REGEX MATCHALL "(bin|share)/[^ ,()]*[^ ,().]" named "${match_1}")
  list(SORT named)
  run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix"
      --component program)
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${WORK_DIR}/prefix"
       "${WORK_DIR}/prefix/*")
  list(SORT installed)
  if(NOT named STREQUAL installed)
    disagree("an install puts in place" "${named}" "${installed}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(READ "${PAGE}" page)
# The fault that man and mandoc must see: an unknown request.
string(REPLACE ".SH EXIT STATUS" ".RS\n.RS\n.SH EXIT STATUS\n.blah" broken "${page}")
file(WRITE "${WORK_DIR}/broken.1" "${broken}")

if(MODE STREQUAL "source")
  structure_faults("${page}" faults)
  if(faults)
    list(JOIN faults "\n" faults)
    message(FATAL_ERROR "the manual page is not sound:\n${faults}")
  endif()
  string(REGEX REPLACE "\n\\.EE\n" "\n" openExample "${page}")
  string(REGEX REPLACE "\n\\.RE\n" "\n" openIndent "${page}")
  string(REPLACE "\n.SH SEE ALSO\n" "\n.SH RELATED\n" noSeeAlso "${page}")
  string(REPLACE "\n.SH SECURITY CONSIDERATIONS\n" "\n.SH SECURITY\n" noSecurity "${page}")
  foreach(fault openExample openIndent noSeeAlso noSecurity)
    structure_faults("${${fault}}" found)
    if(NOT found)
      message(FATAL_ERROR "the check passes a page with a fault in it (${fault})")
    endif()
  endforeach()

elseif(MODE STREQUAL "man")
  check_with(render man)
  string(REGEX MATCH "^[^\n]+" header "${rendered}")
  string(REGEX MATCH "[^\n]+\n*$" footer "${rendered}")
  if(NOT header MATCHES "^LISTEN-ADDRESS\\(1\\) +General Commands Manual +LISTEN-ADDRESS\\(1\\)$")
    message(FATAL_ERROR "unexpected header: ${header}")
  endif()
  string(REGEX REPLACE "\\." "\\\\." version "${VERSION}")
  if(NOT footer MATCHES "^${version} +${DATE} +LISTEN-ADDRESS\\(1\\)\n*$")
    message(FATAL_ERROR "the footer does not show version ${VERSION} and date ${DATE}: ${footer}")
  endif()

elseif(MODE STREQUAL "mandoc")
  check_with(lint mandoc)

elseif(MODE STREQUAL "facts")
  run("${CMAKE_COMMAND}" -E env MANWIDTH=10000 "${MAN}" -E ascii -l "${PAGE}")
  string(REGEX REPLACE "[ \t\n]+" " " page_text "${ran_out}")
  foreach(fact IN LISTS page_facts)
    cmake_language(CALL fact_${fact})
  endforeach()

elseif(MODE STREQUAL "examples" OR MODE STREQUAL "socket-unit")
  examples("${page}" example)
  if(NOT example_count EQUAL 3)
    message(FATAL_ERROR "expected three examples (a script, a listener, a socket unit), "
                        "found ${example_count}")
  endif()
  set(script "${example_0}")
  set(listener "${example_1}")
  set(unit "${example_2}")
  if(MODE STREQUAL "examples")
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
    stub(systemd-analyze "exec '${SYSTEMD_ANALYZE}' \"$@\"")
    # The example writes the service beside the unit: without it, verify
    # refuses the unit.
    run_example("${script}${unit}" printed)
    # The control: the target as it stands, which systemd takes for no port.
    file(WRITE "${WORK_DIR}/app.socket" "[Socket]\nListenStream=:80\n")
    capture(verify IN "${WORK_DIR}" COMMAND "${SYSTEMD_ANALYZE}" verify ./app.socket)
    if(verify_status EQUAL 0)
      message(FATAL_ERROR "systemd-analyze verify passed ListenStream=:80, so it shows nothing")
    endif()
  endif()

else()
  message(FATAL_ERROR "unknown MODE: ${MODE}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
