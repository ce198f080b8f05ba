# SPDX-License-Identifier: MIT
#
# Builds the executable again from the same source in build directories at
# other paths, and requires the same bytes as the reference build. To show
# that the comparison sees a path that leaks into a binary, two Debug builds
# (whose debug information names the directory they were compiled in) must
# differ.
#
# Inputs: SOURCE_DIR, WORK_DIR, REFERENCE, and CACHE_FILE, which sets CACHE
# to the reference build's type, compiler, git and flags, as -D arguments
# for configure.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
include("${CACHE_FILE}")

# Builds the program in dir, configured with CACHE and then the arguments
# given, which override it; sets out to its digest.
function(build_copy dir out)
  file(REMOVE_RECURSE "${dir}")
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${dir}" ${CACHE} ${ARGN} -DBUILD_TESTING=OFF)
  run("${CMAKE_COMMAND}" --build "${dir}" --target listen-address)
  file(SHA256 "${dir}/listen-address" digest)
  set(${out} "${digest}" PARENT_SCOPE)
endfunction()

file(SHA256 "${REFERENCE}" reference)
build_copy("${WORK_DIR}/elsewhere" again)
if(NOT again STREQUAL reference)
  message(FATAL_ERROR "a build in another directory differs from ${REFERENCE}")
endif()

build_copy("${WORK_DIR}/debug-a" debugA -DCMAKE_BUILD_TYPE=Debug)
build_copy("${WORK_DIR}/debug-bb" debugB -DCMAKE_BUILD_TYPE=Debug)
if(debugA STREQUAL debugB)
  message(FATAL_ERROR "the comparison missed the build directory recorded in debug information")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "identical to the reference: ${reference}")
