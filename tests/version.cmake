# SPDX-License-Identifier: MIT
#
# Snapshots, packed and unpacked: two clones of a commit two past one that
# cuts a release make archives named for it, the same bytes, with programs
# alike, the source archive with its VERSION; an edit with no git command
# after it stops packing until configure runs again, and then names the
# archives -dirty, and a tracked file deleted is left out of them; that
# source archive, unpacked where there is no git, is named -dirty once,
# packs again to the same bytes with a build tree inside it, and, with a
# file lost and one gained, packs what it holds. What it needs comes from
# tests/run.cmake.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/differences.cmake")
set(WORK_DIR "${CMAKE_CURRENT_BINARY_DIR}/work")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# A clone that cuts 9.9.9, then two commits past it.
set(first "${WORK_DIR}/first")
set(second "${WORK_DIR}/elsewhere/second")
set(commit git -c user.name=t -c user.email=t@t commit --quiet)
run(git clone --quiet "${SOURCE_DIR}" "${first}")
file(READ "${first}/CHANGELOG.md" changelog)
string(REPLACE "## [Unreleased]\n" "## [Unreleased]\n\n## [9.9.9] - 2026-01-02\n" changelog
       "${changelog}")
file(WRITE "${first}/CHANGELOG.md" "${changelog}")
run(IN "${first}" ${commit} -am "Release 9.9.9")
run(IN "${first}" ${commit} --allow-empty -m "One")
run(IN "${first}" ${commit} --allow-empty -m "Two")
run(git -C "${first}" rev-parse --short=7 HEAD)
string(STRIP "${ran_out}" hash)
run(git -C "${first}" log -1 --format=%cs HEAD)
string(STRIP "${ran_out}" day)
set(snapshot 9.9.9-2-g${hash})
run(git clone --quiet "${first}" "${second}")

set(archives listen-address-${snapshot}.tar.gz listen-address-${snapshot}.tar.gz.sha256
    listen-address-${snapshot}-linux-x86_64.tar.gz
    listen-address-${snapshot}-linux-x86_64.tar.gz.sha256)
# Builds the program and packs the tree at dir in dir/build, under umask
# mask, and fails unless it made the archives of the version named and
# their checksums.
function(pack dir mask name)
  run("${CMAKE_COMMAND}" -S "${dir}" -B "${dir}/build" -DBUILD_TESTING=OFF ${CACHE})
  run(sh -c "umask ${mask} && exec \"$0\" --build \"$1\" --target package package_source"
      "${CMAKE_COMMAND}" "${dir}/build")
  foreach(file listen-address-${name}.tar.gz listen-address-${name}-linux-x86_64.tar.gz)
    if(NOT EXISTS "${dir}/build/${file}" OR NOT EXISTS "${dir}/build/${file}.sha256")
      message(FATAL_ERROR "${dir} did not make ${file} and its checksum")
    endif()
  endforeach()
endfunction()
pack("${first}" 022 ${snapshot})
pack("${second}" 077 ${snapshot})
foreach(file IN LISTS archives ITEMS listen-address)
  file_difference("${first}/build/${file}" "${second}/build/${file}" difference)
  if(NOT difference STREQUAL "")
    message(FATAL_ERROR "two clones of ${snapshot}: ${difference}")
  endif()
endforeach()
set(top listen-address-${snapshot})
run(tar --extract --to-stdout --file "${first}/build/${top}.tar.gz" ${top}/VERSION)
if(NOT ran_out STREQUAL "${snapshot} ${day}\n")
  message(FATAL_ERROR "the source archive of ${snapshot} has the VERSION '${ran_out}'")
endif()

# An edit with no git command after it: packing refuses the tree until it
# is configured again, and then names it -dirty; a tracked file deleted is
# left out.
file(APPEND "${second}/test.cpp" "// an edit\n")
file(REMOVE "${second}/bench/README.md")
capture(refused COMMAND "${CMAKE_COMMAND}" --build "${second}/build" --target package_source)
if(refused_status EQUAL 0 OR NOT refused_said MATCHES
   "the source tree is now ${snapshot}-dirty, but was configured as ${snapshot}: configure it again")
  message(FATAL_ERROR "an edit was packed as ${snapshot}:\n${refused_said}")
endif()
pack("${second}" 022 ${snapshot}-dirty)
lines(packed tar --list --file "${second}/build/listen-address-${snapshot}-dirty.tar.gz")
if(NOT packed MATCHES "/test.cpp;" OR packed MATCHES "/bench/README.md")
  message(FATAL_ERROR "a tree that lost bench/README.md packs:\n${packed}")
endif()

# The -dirty source archive, unpacked where there is no git: named as it
# was packed, and it packs again to the same bytes with its build tree
# inside it; then with a file lost and one gained, it packs what it holds.
set(unpacked "${WORK_DIR}/unpacked")
set(top listen-address-${snapshot}-dirty)
file(MAKE_DIRECTORY "${unpacked}")
run(tar --extract --file "${second}/build/${top}.tar.gz" --directory "${unpacked}")
set(noGit "${CMAKE_COMMAND}" -E env GIT_CEILING_DIRECTORIES=${WORK_DIR})
run(${noGit} "${CMAKE_COMMAND}" -S "${unpacked}/${top}" -B "${unpacked}/${top}/out"
    -DBUILD_TESTING=OFF ${CACHE})
file(STRINGS "${unpacked}/${top}/out/listen-address.1" header REGEX "^\\.TH ")
if(NOT header MATCHES "^\\.TH LISTEN-ADDRESS 1 ${day} ${snapshot}-dirty ")
  message(FATAL_ERROR "the unpacked archive's page is not of ${snapshot}-dirty: ${header}")
endif()
run(${noGit} "${CMAKE_COMMAND}" --build "${unpacked}/${top}/out" --target package_source)
file_difference("${second}/build/${top}.tar.gz" "${unpacked}/${top}/out/${top}.tar.gz" difference)
if(NOT difference STREQUAL "")
  message(FATAL_ERROR "the unpacked archive packs again to other bytes: ${difference}")
endif()
lines(before tar --list --file "${unpacked}/${top}/out/${top}.tar.gz")
file(REMOVE "${unpacked}/${top}/CONTRIBUTING.md")
file(WRITE "${unpacked}/${top}/tests/gained.txt" "gained\n")
run(${noGit} "${CMAKE_COMMAND}" --build "${unpacked}/${top}/out" --target package_source)
lines(after tar --list --file "${unpacked}/${top}/out/${top}.tar.gz")
list(SORT after)
set(want ${before} ${top}/tests/gained.txt)
list(REMOVE_ITEM want ${top}/CONTRIBUTING.md)
list(SORT want)
if(NOT after STREQUAL want)
  message(FATAL_ERROR "a tree that lost CONTRIBUTING.md and gained tests/gained.txt packs:\n"
                      "${after}\nnot:\n${want}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
