# SPDX-License-Identifier: MIT
#
# The program is the same bytes wherever, whenever and by whomever it is
# built. MODE says which check:
#
#   trees       the programs of the archives' two trees (at different
#               paths, times, umasks and time zones) match; to show that
#               the comparison sees a path that leaks into a binary, two
#               Debug builds (whose debug information names the directory
#               they were compiled in) must differ;
#   this-build  this build's program matches theirs, where it is
#               configured alike: a Release build with the same flags.
#
# Inputs: MODE, SOURCE_DIR, WORK_DIR, TREES (the archives' work directory),
# REFERENCE, and CACHE_FILE, which sets CACHE to the
# -D arguments that configured the trees.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
include("${CACHE_FILE}")

# Fails unless the files given are the same bytes.
function(expect_same first)
  file(SHA256 "${first}" want)
  foreach(other IN LISTS ARGN)
    file(SHA256 "${other}" got)
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "${other} differs from ${first}")
    endif()
  endforeach()
endfunction()

set(one "${TREES}/one/listen-address")
set(other "${TREES}/elsewhere/other/listen-address")
if(MODE STREQUAL "this-build")
  expect_same("${REFERENCE}" "${one}")
  return()
endif()
expect_same("${one}" "${other}")

# Builds the program in dir as a Debug build, and sets out to its digest.
function(debug_build dir out)
  file(REMOVE_RECURSE "${dir}")
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${dir}" ${CACHE} -DCMAKE_BUILD_TYPE=Debug
      -DBUILD_TESTING=OFF)
  run("${CMAKE_COMMAND}" --build "${dir}" --target listen-address)
  file(SHA256 "${dir}/listen-address" digest)
  set(${out} "${digest}" PARENT_SCOPE)
endfunction()
debug_build("${WORK_DIR}/debug-a" debugA)
debug_build("${WORK_DIR}/debug-bb" debugB)
if(debugA STREQUAL debugB)
  message(FATAL_ERROR "the comparison missed the build directory recorded in debug information")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
