# SPDX-License-Identifier: MIT
#
# What the cmake -P checks share. A row of tests/cases.sh runs each, in an
# empty directory of its own, with the tools it needs on PATH; this sets
# SOURCE_DIR, BUILD_DIR, VERSION and DATE from the row's environment, and
# CACHE to the -D arguments that configure a tree as this build is
# configured. Every command they run goes through capture or run.
#
#   capture(prefix [IN dir] COMMAND command...) runs command, in dir if
#     given, and sets prefix_out and prefix_err to what it printed on its
#     standard output and error, prefix_said to both with their white space
#     run together, as CMake wraps its messages, and prefix_status to its
#     exit status, for the caller to check.
#   run([IN dir] command...) runs command so, fails with what it printed
#     unless it succeeds, and sets ran_out to its standard output.
#   lines(out command...) runs command so, and sets out to what it printed,
#     one list item per line.

cmake_minimum_required(VERSION 3.25)
set(SOURCE_DIR "$ENV{LISTEN_ADDRESS_SOURCE}")
set(BUILD_DIR "$ENV{LISTEN_ADDRESS_BUILD}")
set(VERSION "$ENV{LISTEN_ADDRESS_VERSION}")
set(DATE "$ENV{LISTEN_ADDRESS_DATE}")
include("$ENV{LISTEN_ADDRESS_TREES_CACHE}")

function(capture prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "IN" "COMMAND")
  set(where "")
  if(DEFINED arg_IN)
    set(where WORKING_DIRECTORY "${arg_IN}")
  endif()
  execute_process(COMMAND ${arg_COMMAND} ${where}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  foreach(part out err said status)
    set(${prefix}_${part} "${${part}}" PARENT_SCOPE)
  endforeach()
endfunction()

function(run)
  set(where "")
  set(command ${ARGN})
  if(ARGV0 STREQUAL "IN")
    list(POP_FRONT command ignored dir)
    set(where IN "${dir}")
  endif()
  capture(ran ${where} COMMAND ${command})
  if(NOT ran_status EQUAL 0)
    message(FATAL_ERROR "${command} failed with ${ran_status}:\n${ran_out}${ran_err}")
  endif()
  set(ran_out "${ran_out}" PARENT_SCOPE)
endfunction()

function(lines out)
  run(${ARGN})
  string(REGEX REPLACE "\n$" "" printed "${ran_out}")
  string(REPLACE "\n" ";" printed "${printed}")
  set(${out} "${printed}" PARENT_SCOPE)
endfunction()
