# SPDX-License-Identifier: MIT
#
# Where the version comes from. MODE says which check:
#
#   changelog  with two releases in the changelog the newest gives it; a
#              heading that almost matches a release (an en dash for the
#              hyphen, a date that is no date) fails rather than being
#              passed over;
#   naming     trees of a scratch repository with a history of its own,
#              each named as what it is, with fixed names: the release, a
#              commit past it, an edit (an untracked file is none), a
#              shallow clone that lacks the release commit, a copy with
#              neither git nor marks, and an unpacked archive's marks
#              with a file edited or not;
#   snapshot   a commit that cuts a release packs a source archive marked
#              RELEASE, and one past it a snapshot marked SNAPSHOT; an edit
#              with no git command after it makes the next build and
#              its archives -dirty; the source archive, unpacked where
#              there is no git, builds the same snapshot, and packs again
#              to the same bytes with a build tree inside it.
#
# Inputs: MODE, SOURCE_DIR, WORK_DIR, CXX_COMPILER, GIT for naming and
# snapshot, and TAR for snapshot.

include("${SOURCE_DIR}/release/version.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Runs code in a cmake -P of its own, with release/version.cmake included;
# sets out to its exit status and out_said to what it printed.
function(in_script code out)
  file(WRITE "${WORK_DIR}/script.cmake"
       "set(DATE_COMMAND \"${DATE_COMMAND}\")\n"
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

  foreach(heading "## [2.3.4] – 2027-02-03" "## [2.3.4] - 2026-12-2" "## [2.3.4] - 2027-02-29"
                  "## [2.3.4] - 2026-13-01" "## [2.3.4] - 2026-04-31" "## [2.3.4] - 2026-00-10")
    file(WRITE "${WORK_DIR}/almost.md" "# Changelog\n\n${heading}\n\n## [1.0.0] - 2026-01-01\n")
    in_script("listen_address_release(\"${WORK_DIR}/almost.md\" release date)" almost)
    if(almost EQUAL 0 OR NOT almost_said MATCHES "not a (release heading|date)")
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
  function(git)
    run("${CMAKE_COMMAND}" -E env GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t
        GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
        GIT_AUTHOR_DATE=2026-01-02T00:00:00Z GIT_COMMITTER_DATE=2026-01-02T00:00:00Z
        "${GIT}" -c init.defaultBranch=main -c protocol.file.allow=always ${ARGN})
  endfunction()
  file(WRITE "${repo}/CHANGELOG.md" "# Changelog\n\n## [Unreleased]\n\n## [1.2.3] - 2026-01-02\n")
  file(WRITE "${repo}/a.txt" "one\n")
  git(-C "${repo}" init --quiet)
  git(-C "${repo}" add CHANGELOG.md a.txt)
  git(-C "${repo}" commit --quiet -m "Release 1.2.3")
  git(clone --quiet "${repo}" "${WORK_DIR}/release")
  file(WRITE "${repo}/a.txt" "two\n")
  git(-C "${repo}" commit --quiet -am "A change since the release")
  git(clone --quiet --depth 1 "file://${repo}" "${WORK_DIR}/shallow")
  git(clone --quiet --depth 1 "file://${WORK_DIR}/release" "${WORK_DIR}/shallow-release")

  # Fails unless the tree at dir is named name.
  function(expect_name dir name)
    listen_address_version("${dir}" "${dir}/build" 1.2.3 2026-01-02 version date files)
    if(NOT version STREQUAL name)
      message(FATAL_ERROR "${dir} is named ${version}, not ${name}")
    endif()
    set(files "${files}" PARENT_SCOPE)
  endfunction()

  expect_name("${WORK_DIR}/release" 1.2.3)
  expect_name("${repo}" 1.2.3-1-g77152c2)
  expect_name("${WORK_DIR}/shallow" 1.2.3-unknown-g77152c2)
  # A commit at the edge of a shallow history cannot show that it added
  # the heading, even the release commit itself.
  expect_name("${WORK_DIR}/shallow-release" 1.2.3-unknown-gf177d4b)
  file(WRITE "${WORK_DIR}/release/untracked.txt" "not a change\n")
  expect_name("${WORK_DIR}/release" 1.2.3)
  file(WRITE "${WORK_DIR}/release/a.txt" "edited\n")
  expect_name("${WORK_DIR}/release" 1.2.3-0-gf177d4b-dirty)

  # Neither git nor marks: nothing shows what the tree is.
  set(copy "${WORK_DIR}/copy")
  file(MAKE_DIRECTORY "${copy}")
  file(COPY "${repo}/CHANGELOG.md" "${repo}/a.txt" DESTINATION "${copy}")
  expect_name("${copy}" 1.2.3-unknown)
  # Its files are its own, not those of a build tree in it: the one being
  # configured, before it has a cache, or any other, which has one.
  file(WRITE "${copy}/build/made.txt" "")
  file(WRITE "${copy}/out/CMakeCache.txt" "")
  file(WRITE "${copy}/.hidden/kept.txt" "")
  expect_name("${copy}" 1.2.3-unknown)
  if(NOT files STREQUAL ".hidden/kept.txt;CHANGELOG.md;a.txt")
    message(FATAL_ERROR "a copy without git lists its files as: ${files}")
  endif()
  file(REMOVE_RECURSE "${copy}/build" "${copy}/out" "${copy}/.hidden")
  # The marks of a release's source archive, and then a file edited.
  file(SHA256 "${copy}/CHANGELOG.md" changelog)
  file(SHA256 "${copy}/a.txt" a)
  file(WRITE "${copy}/MANIFEST" "${changelog}  CHANGELOG.md\n${a}  a.txt\n")
  file(WRITE "${copy}/RELEASE" "1.2.3 2026-01-02\n")
  expect_name("${copy}" 1.2.3)
  file(WRITE "${copy}/a.txt" "edited\n")
  expect_name("${copy}" 1.2.3-dirty)
  # The archive of a tree that could not tell what it was keeps that name.
  file(REMOVE "${copy}/RELEASE")
  file(WRITE "${copy}/a.txt" "two\n")
  file(WRITE "${copy}/SNAPSHOT" "1.2.3-unknown 2026-01-02\n")
  expect_name("${copy}" 1.2.3-unknown)
  file(REMOVE_RECURSE "${WORK_DIR}")
  return()
endif()
if(NOT MODE STREQUAL "snapshot")
  message(FATAL_ERROR "unknown MODE: ${MODE}")
endif()

listen_address_release("${SOURCE_DIR}/CHANGELOG.md" release date)
set(first "${WORK_DIR}/first")
run("${GIT}" clone --quiet "${SOURCE_DIR}" "${first}")
run("${GIT}" -C "${first}" -c user.name=t -c user.email=t@t commit --quiet --allow-empty
    -m "A change since the release")
run("${GIT}" clone --quiet "${first}" "${WORK_DIR}/second")
foreach(tree first second)
  run("${CMAKE_COMMAND}" -S "${WORK_DIR}/${tree}" -B "${WORK_DIR}/${tree}/build"
      -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endforeach()
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/second/build" --target package package_source)

# Fails unless the source archive of version in build holds one mark, the
# file named mark, with the version and a date.
function(expect_mark build version mark)
  set(top listen-address-${version})
  run("${TAR}" --list --gzip --file "${build}/${top}.tar.gz")
  string(REGEX MATCHALL "${top}/(RELEASE|SNAPSHOT)\n" marks "${ran_out}")
  run("${TAR}" --extract --to-stdout --gzip --file "${build}/${top}.tar.gz" "${top}/${mark}")
  if(NOT marks STREQUAL "${top}/${mark}\n" OR NOT ran_out MATCHES "^${version} [0-9]+-[0-9]+-[0-9]+\n$")
    message(FATAL_ERROR "the source archive of ${version} is not marked ${mark} as its version: "
                        "${marks}${ran_out}")
  endif()
endfunction()

# A commit that cuts a release, 9.9.9, packs a release.
set(cut "${WORK_DIR}/cut")
run("${GIT}" clone --quiet "${SOURCE_DIR}" "${cut}")
file(READ "${cut}/CHANGELOG.md" changelog)
string(REPLACE "## [Unreleased]\n" "## [Unreleased]\n\n## [9.9.9] - 2026-01-02\n" changelog
       "${changelog}")
file(WRITE "${cut}/CHANGELOG.md" "${changelog}")
run("${GIT}" -C "${cut}" -c user.name=t -c user.email=t@t commit --quiet -am "Release 9.9.9")
run("${CMAKE_COMMAND}" -S "${cut}" -B "${cut}/build" -DBUILD_TESTING=OFF
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run("${CMAKE_COMMAND}" --build "${cut}/build" --target package_source)
expect_mark("${cut}/build" 9.9.9 RELEASE)

# The name the snapshot gave itself, which the naming check pins: at least
# one commit past the release. (That two clones make the same archives is
# the archives' check.)
file(GLOB made RELATIVE "${WORK_DIR}/second/build"
     "${WORK_DIR}/second/build/listen-address-*-linux-x86_64.tar.gz")
string(REGEX REPLACE "^listen-address-(.*)-linux-x86_64\\.tar\\.gz$" "\\1" snapshot "${made}")
if(NOT snapshot MATCHES "^${release}-[1-9][0-9]*-g[0-9a-f]+$")
  message(FATAL_ERROR "a clone one commit past ${release} made ${made}, not a snapshot's archive")
endif()
expect_mark("${WORK_DIR}/second/build" ${snapshot} SNAPSHOT)

# An edit, with no git command after it: the next build, and the archives
# made after it, name the tree as dirty.
file(APPEND "${WORK_DIR}/second/test.cpp" "// an edit\n")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/second/build")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/second/build" --target package package_source)
foreach(file listen-address-${snapshot}-dirty.tar.gz listen-address-${snapshot}-dirty-linux-x86_64.tar.gz)
  if(NOT EXISTS "${WORK_DIR}/second/build/${file}")
    message(FATAL_ERROR "an edited tree did not make ${file}")
  endif()
endforeach()
# And packing alone, with no build since the edit, refuses to name it.
file(APPEND "${first}/test.cpp" "// an edit\n")
capture(pack COMMAND "${CMAKE_COMMAND}" --build "${first}/build" --target package_source)
if(pack_status EQUAL 0 OR NOT pack_said MATCHES "has changed since the build tree was configured")
  message(FATAL_ERROR "package_source packed an edit under the name ${snapshot}:\n${pack_said}")
endif()

# Unpacked away from any git repository, and built: the same snapshot, and
# it packs again to the same bytes, although a build tree lies inside it.
set(unpacked "${WORK_DIR}/unpacked")
file(MAKE_DIRECTORY "${unpacked}")
run("${TAR}" --extract --file "${WORK_DIR}/second/build/listen-address-${snapshot}.tar.gz"
    --directory "${unpacked}")
set(tree "${unpacked}/listen-address-${snapshot}")
run("${CMAKE_COMMAND}" -E env GIT_CEILING_DIRECTORIES=${WORK_DIR}
    "${CMAKE_COMMAND}" -S "${tree}" -B "${tree}/out" -DBUILD_TESTING=OFF
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
file(READ "${tree}/out/listen-address.1" page)
if(NOT page MATCHES "\n\\.TH LISTEN-ADDRESS 1 [0-9-]+ ${snapshot} ")
  message(FATAL_ERROR "the unpacked snapshot's manual page is not of ${snapshot}")
endif()
run("${CMAKE_COMMAND}" -E env GIT_CEILING_DIRECTORIES=${WORK_DIR}
    "${CMAKE_COMMAND}" --build "${tree}/out" --target package_source)
file(SHA256 "${tree}/out/listen-address-${snapshot}.tar.gz" again)
file(SHA256 "${WORK_DIR}/second/build/listen-address-${snapshot}.tar.gz" packed)
if(NOT again STREQUAL packed)
  message(FATAL_ERROR "the unpacked source archive, with a build tree in it, packs to other bytes")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
