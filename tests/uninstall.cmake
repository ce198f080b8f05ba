# SPDX-License-Identifier: MIT
#
# Uninstalls after the steps a user may take in any order: install under a
# prefix A and, staged with DESTDIR, under B, make the release archives,
# install again for the install check; then uninstalling A must leave no
# file under A and B untouched, a second uninstall of A must fail and
# remove nothing, and a file under A that is not this build's must stop it.
# None of it may change the build tree's install_manifest.txt.
#
# Inputs: BUILD_DIR, WORK_DIR.

file(REMOVE_RECURSE "${WORK_DIR}")
set(a "${WORK_DIR}/a")
set(b "${WORK_DIR}/b")
set(manifest "${BUILD_DIR}/install_manifest.txt")
set(manifestBefore "none")
if(EXISTS "${manifest}")
  file(SHA256 "${manifest}" manifestBefore)
endif()

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")

function(install_to prefix)
  run("${CMAKE_COMMAND}" -E env ${ARGN} "${CMAKE_COMMAND}" --install "${BUILD_DIR}"
      --prefix "${prefix}" --strip --component program)
endfunction()

# Uninstalls prefix; sets out to its status and out_said to what it printed.
function(uninstall prefix out)
  execute_process(COMMAND "${CMAKE_COMMAND}" -D "PREFIX=${prefix}" -P "${BUILD_DIR}/uninstall.cmake"
                  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  string(REGEX REPLACE "[ \n]+" " " said "${said}")  # as CMake wraps it
  set(${out} "${status}" PARENT_SCOPE)
  set(${out}_said "${said}" PARENT_SCOPE)
endfunction()

# The files under dir, each with its digest.
function(contents dir out)
  file(GLOB_RECURSE files RELATIVE "${dir}" "${dir}/*")
  list(SORT files)
  set(listing "")
  foreach(file IN LISTS files)
    file(SHA256 "${dir}/${file}" digest)
    list(APPEND listing "${file}=${digest}")
  endforeach()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

install_to("${a}")
install_to(/usr/local "DESTDIR=${b}")
run(cpack --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}/packages")
install_to("${WORK_DIR}/check")
contents("${a}" installedA)
contents("${b}" installedB)
list(LENGTH installedA count)
if(NOT count EQUAL 5)
  message(FATAL_ERROR "expected 5 files under ${a}, found ${installedA}")
endif()

uninstall("${a}" status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "uninstall of ${a} failed:\n${status_said}")
endif()
contents("${a}" left)
if(NOT left STREQUAL "")
  message(FATAL_ERROR "left under ${a}: ${left}")
endif()
if(EXISTS "${a}/share/doc/listen-address")
  message(FATAL_ERROR "the emptied doc directory is left under ${a}")
endif()
if(NOT status_said MATCHES "Removed: ${a}/bin/listen-address")
  message(FATAL_ERROR "uninstall did not say what it removed:\n${status_said}")
endif()
contents("${b}" nowB)
if(NOT nowB STREQUAL installedB)
  message(FATAL_ERROR "uninstalling ${a} changed ${b}")
endif()

uninstall("${a}" again)
if(again EQUAL 0 OR NOT again_said MATCHES "is not installed; nothing was removed")
  message(FATAL_ERROR "a second uninstall of ${a} did not fail clearly:\n${again_said}")
endif()

install_to("${a}")
file(WRITE "${a}/share/doc/listen-address/README.md" "someone else's\n")
contents("${a}" foreign)
uninstall("${a}" refused)
if(refused EQUAL 0 OR NOT refused_said MATCHES "README.md is not what this build installs")
  message(FATAL_ERROR "a file that is not ours did not stop the uninstall:\n${refused_said}")
endif()
contents("${a}" kept)
if(NOT kept STREQUAL foreign)
  message(FATAL_ERROR "a refused uninstall removed files")
endif()

set(manifestAfter "none")
if(EXISTS "${manifest}")
  file(SHA256 "${manifest}" manifestAfter)
endif()
if(NOT manifestAfter STREQUAL manifestBefore)
  message(FATAL_ERROR "${manifest} was changed")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
