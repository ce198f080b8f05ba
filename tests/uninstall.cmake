# SPDX-License-Identifier: MIT
#
# Uninstalls after the steps a user may take in any order: install under a
# prefix A and, staged with DESTDIR, under B, make the binary archive,
# install again elsewhere; then uninstalling A must leave no
# file under A and B untouched, and a second uninstall of A must fail, in
# one sentence; a file under A changed by hand, another version's install
# and an install with a file missing must each stop it, removing nothing,
# saying which and naming the files. Uninstalling B must take
# DESTDIR from -D DESTDIR= and from the environment alike. None of it may
# change the build tree's install_manifest.txt. And where uninstall cannot
# list what the build installs, since its own scratch install fails, it
# must remove nothing.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
set(WORK_DIR "${CMAKE_CURRENT_BINARY_DIR}/work")
set(a "${WORK_DIR}/a")
set(b "${WORK_DIR}/b")
set(manifest "${BUILD_DIR}/install_manifest.txt")
set(manifestBefore "none")
if(EXISTS "${manifest}")
  file(SHA256 "${manifest}" manifestBefore)
endif()

function(install_to prefix)
  run("${CMAKE_COMMAND}" -E env ${ARGN} "${CMAKE_COMMAND}" --install "${BUILD_DIR}"
      --prefix "${prefix}" --strip --component program)
endfunction()

# Uninstalls prefix, running the command after the arguments that follow
# it and with its -D arguments, if any; sets out to its status and out_said
# to what it printed.
function(uninstall prefix out)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ENV;DEFINE")
  capture(uninstall COMMAND "${CMAKE_COMMAND}" -E env ${arg_ENV}
                           "${CMAKE_COMMAND}" -D "PREFIX=${prefix}" ${arg_DEFINE}
                           -P "${BUILD_DIR}/uninstall.cmake")
  set(${out} "${uninstall_status}" PARENT_SCOPE)
  set(${out}_said "${uninstall_said}" PARENT_SCOPE)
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
# What packing does, an install of the program component elsewhere.
run("${CMAKE_COMMAND}" -E env "DESTDIR=${WORK_DIR}/packed" "${CMAKE_COMMAND}" --install "${BUILD_DIR}"
    --prefix / --strip --component program)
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
string(FIND "${again_said}" "uninstall: nothing of listen-address is installed under ${a}; nothing was removed" at)
if(NOT again EQUAL 1 OR at EQUAL -1 OR again_said MATCHES "Call Stack")
  message(FATAL_ERROR "a second uninstall of ${a} did not fail in one sentence:\n${again_said}")
endif()

# Fails unless uninstalling a, as it stands, removes nothing and says each
# of the texts that follow.
function(expect_refused why)
  contents("${a}" before)
  uninstall("${a}" refused)
  foreach(said IN LISTS ARGN)
    string(FIND "${refused_said}" "${said}" at)
    if(NOT refused EQUAL 1 OR at EQUAL -1)
      message(FATAL_ERROR "${why} did not stop the uninstall, saying \"${said}\":\n${refused_said}")
    endif()
  endforeach()
  contents("${a}" after)
  if(NOT after STREQUAL before)
    message(FATAL_ERROR "an uninstall refused for ${why} removed files")
  endif()
endfunction()
set(page "${a}/share/man/man1/listen-address.1")
set(files "${a}/bin/listen-address ${a}/share/doc/listen-address/CHANGELOG.md")

install_to("${a}")
file(WRITE "${a}/share/doc/listen-address/README.md" "changed by hand\n")
expect_refused("a file changed by hand"
  "uninstall: ${a}/share/doc/listen-address/README.md changed since this build, of version ${VERSION}, installed it; nothing was removed"
  "${files}")
file(READ "${page}" text)
string(REPLACE " ${VERSION} " " 0.9.9 " text "${text}")
file(WRITE "${page}" "${text}")
expect_refused("another build's install"
  "the install under ${a} is of version 0.9.9, not of this build's ${VERSION}"
  "nothing was removed" "uninstall.cmake of a build of 0.9.9" "${files}")
file(REMOVE "${a}/bin/listen-address")
# What is left to remove by hand is named, and not the file that is missing.
expect_refused("an install with a file missing"
  "the install under ${a} is not whole (missing: ${a}/bin/listen-address); nothing was removed"
  "Remove what is left of it by hand: ${a}/share/doc/listen-address/CHANGELOG.md")
file(REMOVE_RECURSE "${a}")

# Under DESTDIR, given either way; the prefix alone names no install.
uninstall(/usr/local fromEnvironment ENV "DESTDIR=${b}")
contents("${b}" leftB)
if(NOT fromEnvironment EQUAL 0 OR NOT leftB STREQUAL "")
  message(FATAL_ERROR "uninstall with DESTDIR in the environment left ${leftB}:\n"
                      "${fromEnvironment_said}")
endif()
install_to(/usr/local "DESTDIR=${b}")
uninstall(/usr/local fromDefine DEFINE "-DDESTDIR=${b}")
contents("${b}" leftB)
if(NOT fromDefine EQUAL 0 OR NOT leftB STREQUAL "")
  message(FATAL_ERROR "uninstall with -D DESTDIR= left ${leftB}:\n${fromDefine_said}")
endif()

# A build tree configured but never built: its scratch install fails.
install_to("${a}")
contents("${a}" before)
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/unbuilt" -DBUILD_TESTING=OFF ${CACHE})
capture(unbuilt COMMAND "${CMAKE_COMMAND}" -D "PREFIX=${a}" -P "${WORK_DIR}/unbuilt/uninstall.cmake")
contents("${a}" after)
if(NOT unbuilt_status EQUAL 1 OR NOT after STREQUAL before OR
   NOT unbuilt_said MATCHES "cannot list what this build installs, since installing it afresh under .* failed; nothing was removed")
  message(FATAL_ERROR "an uninstall whose scratch install failed did not stop, removing nothing:\n"
                      "${unbuilt_said}")
endif()

set(manifestAfter "none")
if(EXISTS "${manifest}")
  file(SHA256 "${manifest}" manifestAfter)
endif()
if(NOT manifestAfter STREQUAL manifestBefore)
  message(FATAL_ERROR "${manifest} was changed")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
