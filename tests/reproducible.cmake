# SPDX-License-Identifier: MIT
#
# The program is the same bytes wherever, whenever and by whomever it is
# built: the programs of the archives' trees (two at different paths,
# times, umasks and time zones, and two clones of a snapshot) match each
# other, and this build where it is configured alike. To show that the
# comparison sees a path that leaks into a binary, two Debug builds (whose
# debug information names the directory they were compiled in) must
# differ.
#
# Inputs: SOURCE_DIR, WORK_DIR, TREES (the archives' work directory),
# REFERENCE, REFERENCE_IS_ALIKE, and CACHE_FILE, which sets CACHE to the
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
if(REFERENCE_IS_ALIKE)
  expect_same("${REFERENCE}" "${one}" "${other}")
else()
  expect_same("${one}" "${other}")
endif()
if(EXISTS "${TREES}/snapshot/build/listen-address")
  expect_same("${TREES}/snapshot/build/listen-address"
              "${TREES}/elsewhere/snapshot-again/build/listen-address")
endif()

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
