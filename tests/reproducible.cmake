# SPDX-License-Identifier: MIT
#
# The program is the same bytes wherever, whenever and by whomever it is
# built: the programs of the archives' two trees (at different paths,
# times, umasks and time zones) match, and so do two Debug builds of the
# first tree's source archive unpacked at two paths, each built in a
# directory inside it, of a name of its own, whose debug information would
# name their directories but for the prefix maps. To show that the
# comparison sees a path that leaks into a binary, the same two linked with
# a flag that names each one's directory must differ, and the difference
# name both. What it needs comes from tests/run.cmake.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/differences.cmake")
set(WORK_DIR "${CMAKE_CURRENT_BINARY_DIR}/work")
set(TREES "${BUILD_DIR}/tests/archives")

# Fails unless the two files are the same bytes, naming where they differ.
function(expect_same first second)
  file_difference("${first}" "${second}" difference)
  if(NOT difference STREQUAL "")
    message(FATAL_ERROR "${difference}")
  endif()
endfunction()

set(one "${TREES}/one/listen-address")
set(other "${TREES}/elsewhere/other/listen-address")
expect_same("${one}" "${other}")

# Unpacks the first tree's source archive in dir and builds the program in
# dir/build, a build directory of that name inside it, as a Debug build,
# with the trees' flags and the linker flags that follow, if any.
set(linkerFlags "")
foreach(setting IN LISTS CACHE)
  if(setting MATCHES "^-DCMAKE_EXE_LINKER_FLAGS=(.*)$")
    set(linkerFlags "${CMAKE_MATCH_1}")
  endif()
endforeach()
function(debug_build dir build)
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  run(tar --extract --file "${TREES}/one/listen-address-${VERSION}.tar.gz" --strip-components=1
      --directory "${dir}")
  run("${CMAKE_COMMAND}" -S "${dir}" -B "${dir}/${build}" ${CACHE} -DCMAKE_BUILD_TYPE=Debug
      -DBUILD_TESTING=OFF "-DCMAKE_EXE_LINKER_FLAGS=${linkerFlags} ${ARGN}")
  run("${CMAKE_COMMAND}" --build "${dir}/${build}" --target listen-address)
endfunction()
# Two source directories and two build directories inside them, each of a
# name of its own, so that neither path, nor which prefix map takes which,
# can leave a trace that the comparison misses.
set(debugA "${WORK_DIR}/debug-a")
set(debugB "${WORK_DIR}/elsewhere/debug-bb")
set(buildA "build")
set(buildB "out/debug")
file(REMOVE_RECURSE "${WORK_DIR}")
debug_build("${debugA}" "${buildA}")
debug_build("${debugB}" "${buildB}")
expect_same("${debugA}/${buildA}/listen-address" "${debugB}/${buildB}/listen-address")
# A search path for shared libraries, which the file records as it stands.
debug_build("${debugA}" "${buildA}" "-Wl,-rpath,${debugA}")
debug_build("${debugB}" "${buildB}" "-Wl,-rpath,${debugB}")
file_difference("${debugA}/${buildA}/listen-address" "${debugB}/${buildB}/listen-address" difference)
string(FIND "${difference}" "${debugA}" namedA)
string(FIND "${difference}" "${debugB}" namedB)
if(namedA EQUAL -1 OR namedB EQUAL -1)
  message(FATAL_ERROR "the comparison missed a directory named in a flag: '${difference}'")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
