# SPDX-License-Identifier: MIT
#
# Where the version comes from. MODE says which check:
#
#   changelog  with two releases in the changelog the newest gives it; a
#              heading that almost matches a release (an en dash for the
#              hyphen, a date that is no date) fails rather than being
#              passed over;
#   naming     trees of a scratch repository with a history of its own,
#              each named as what it is, with fixed names: the release,
#              two commits past it, an edit (an untracked file is none), a
#              shallow clone that lacks the release commit, a copy with
#              neither git nor VERSION, and an unpacked archive's VERSION;
#   snapshot   two clones of a commit two past one that cuts a release
#              make archives named for it, the same bytes, with programs
#              alike, the source archive with its VERSION; an edit with no
#              git command after it stops packing until configure runs
#              again, and then names the archives -dirty, and a tracked
#              file deleted is left out of them; that source
#              archive, unpacked where there is no git, is named -dirty
#              once, packs again to the same bytes with a build tree inside
#              it, and, with a file lost and one gained, packs what it holds.
#
# MODE is given; the rest comes from tests/run.cmake.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/differences.cmake")
include("${SOURCE_DIR}/release/version.cmake")
set(WORK_DIR "${CMAKE_CURRENT_BINARY_DIR}/work")
set(GIT git)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Runs code in a cmake -P of its own, with release/version.cmake included;
# sets out to its exit status and out_said to what it printed.
function(in_script code out)
  file(WRITE "${WORK_DIR}/script.cmake"
       "include(\"${SOURCE_DIR}/release/version.cmake\")\n${code}\n")
  capture(script COMMAND "${CMAKE_COMMAND}" -P "${WORK_DIR}/script.cmake")
  set(${out} "${script_status}" PARENT_SCOPE)
  set(${out}_said "${script_said}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "changelog")
  file(WRITE "${WORK_DIR}/two.md"
       "# Changelog\n\n## [Unreleased]\n\n## [2.3.4] - 2028-02-29\n\n- b\n\n## [1.0.0] - 2026-01-01\n")
  listen_address_release("${WORK_DIR}/two.md" release date)
  if(NOT release STREQUAL "2.3.4" OR NOT date STREQUAL "2028-02-29")
    message(FATAL_ERROR "two releases gave ${release} of ${date}, not the newest, 2.3.4 of 2028-02-29")
  endif()

  foreach(heading "## [2.3.4] – 2027-02-03" "## [2.3.4] - 2026-12-2" "## [2.3.4] - 2026-13-01"
                  "## [2.3.4] - 2026-00-10" "## [2.3.4] - 2026-01-32" "## [2.3.4] - 2026-01-00")
    file(WRITE "${WORK_DIR}/almost.md" "# Changelog\n\n${heading}\n\n## [1.0.0] - 2026-01-01\n")
    in_script("listen_address_release(\"${WORK_DIR}/almost.md\" release date)" almost)
    if(almost EQUAL 0 OR NOT almost_said MATCHES "not a release heading")
      message(FATAL_ERROR "a heading that is not a release was passed over: ${heading}\n"
                          "${almost_said}")
    endif()
  endforeach()

  file(REMOVE_RECURSE "${WORK_DIR}")
  return()
endif()

if(MODE STREQUAL "naming")
  set(repo "${WORK_DIR}/repo")
  # A history of fixed contents, names and dates, so that its commits have
  # fixed hashes.
  function(git_at_fixed_time)
    run("${CMAKE_COMMAND}" -E env GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t
        GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
        GIT_AUTHOR_DATE=2026-01-02T00:00:00Z GIT_COMMITTER_DATE=2026-01-02T00:00:00Z
        git -c init.defaultBranch=main -c protocol.file.allow=always ${ARGN})
  endfunction()
  file(WRITE "${repo}/CHANGELOG.md" "# Changelog\n\n## [Unreleased]\n\n## [1.2.3] - 2026-01-02\n")
  file(WRITE "${repo}/a.txt" "one\n")
  git_at_fixed_time(-C "${repo}" init --quiet)
  git_at_fixed_time(-C "${repo}" add CHANGELOG.md a.txt)
  git_at_fixed_time(-C "${repo}" commit --quiet -m "Release 1.2.3")
  git_at_fixed_time(clone --quiet "${repo}" "${WORK_DIR}/release")
  file(WRITE "${repo}/a.txt" "two\n")
  git_at_fixed_time(-C "${repo}" commit --quiet -am "A change since the release")
  git_at_fixed_time(-C "${repo}" commit --quiet --allow-empty -m "Another")
  git_at_fixed_time(clone --quiet --depth 1 "file://${repo}" "${WORK_DIR}/shallow")
  git_at_fixed_time(clone --quiet --depth 1 "file://${WORK_DIR}/release" "${WORK_DIR}/shallow-release")

  # Fails unless the tree at dir is named name.
  function(expect_name dir name)
    listen_address_version("${dir}" 1.2.3 2026-01-02 version date)
    if(NOT version STREQUAL name)
      message(FATAL_ERROR "${dir} is named ${version}, not ${name}")
    endif()
    set(date ${date} PARENT_SCOPE)
  endfunction()

  expect_name("${WORK_DIR}/release" 1.2.3)
  expect_name("${repo}" 1.2.3-2-gac9d73d)
  expect_name("${WORK_DIR}/shallow" 1.2.3-unknown-gac9d73d)
  # A commit at the edge of a shallow history cannot show that it added
  # the heading, even the release commit itself.
  expect_name("${WORK_DIR}/shallow-release" 1.2.3-unknown-gf177d4b)
  file(WRITE "${WORK_DIR}/release/untracked.txt" "not a change\n")
  expect_name("${WORK_DIR}/release" 1.2.3)
  file(WRITE "${WORK_DIR}/release/a.txt" "edited\n")
  expect_name("${WORK_DIR}/release" 1.2.3-0-gf177d4b-dirty)

  # Neither git nor VERSION: nothing shows what the tree is.
  set(copy "${WORK_DIR}/copy")
  file(MAKE_DIRECTORY "${copy}")
  file(COPY "${repo}/CHANGELOG.md" "${repo}/a.txt" DESTINATION "${copy}")
  expect_name("${copy}" 1.2.3-unknown)
  # An unpacked archive's own VERSION, with its date, as it stands: a
  # -dirty snapshot's stays -dirty once.
  foreach(mark "1.2.3 2026-01-02" "1.2.3-2-g0123abc-dirty 2026-01-05" "1.2.3-unknown 2026-01-02")
    file(WRITE "${copy}/VERSION" "${mark}\n")
    string(REPLACE " " ";" mark "${mark}")
    list(GET mark 0 name)
    expect_name("${copy}" ${name})
    list(GET mark 1 want)
    if(NOT date STREQUAL want)
      message(FATAL_ERROR "${copy} with the VERSION ${mark} is of ${date}")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${WORK_DIR}")
  return()
endif()
if(NOT MODE STREQUAL "snapshot")
  message(FATAL_ERROR "unknown MODE: ${MODE}")
endif()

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
