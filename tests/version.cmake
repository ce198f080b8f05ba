# SPDX-License-Identifier: MIT
#
# Where the version comes from. MODE says which check:
#
#   changelog  with two releases in the changelog the newest gives it, and
#              a heading that almost matches a release (an en dash for the
#              hyphen) fails rather than being passed over;
#   snapshot   a clone with a commit past its release is a snapshot,
#              release-1-gHASH, and two clones of that commit make the same
#              archives; its source archive, unpacked where there is no
#              git, builds the same snapshot.
#
# Inputs: MODE, SOURCE_DIR, WORK_DIR, CXX_COMPILER, and GIT for snapshot.

include("${SOURCE_DIR}/release/version.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

if(MODE STREQUAL "changelog")
  file(WRITE "${WORK_DIR}/two.md"
       "# Changelog\n\n## [Unreleased]\n\n## [2.3.4] - 2027-02-03\n\n- b\n\n## [1.0.0] - 2026-01-01\n")
  listen_address_release("${WORK_DIR}/two.md" release date)
  if(NOT release STREQUAL "2.3.4" OR NOT date STREQUAL "2027-02-03")
    message(FATAL_ERROR "two releases gave ${release} of ${date}, not the newest, 2.3.4 of 2027-02-03")
  endif()

  file(WRITE "${WORK_DIR}/dash.md" "# Changelog\n\n## [2.3.4] – 2027-02-03\n\n## [1.0.0] - 2026-01-01\n")
  file(WRITE "${WORK_DIR}/dash.cmake"
       "include(\"${SOURCE_DIR}/release/version.cmake\")\n"
       "listen_address_release(\"${WORK_DIR}/dash.md\" release date)\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -P "${WORK_DIR}/dash.cmake"
                  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  string(REGEX REPLACE "[ \n]+" " " said "${said}")  # as CMake wraps it
  if(status EQUAL 0 OR NOT said MATCHES "not a release heading")
    message(FATAL_ERROR "a heading with an en dash was passed over:\n${said}")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  return()
endif()
if(NOT MODE STREQUAL "snapshot")
  message(FATAL_ERROR "unknown MODE: ${MODE}")
endif()
if(NOT EXISTS "${SOURCE_DIR}/.git")
  message(STATUS "SKIPPED: the source tree is not a git repository")
  return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")

listen_address_release("${SOURCE_DIR}/CHANGELOG.md" release date)
set(first "${WORK_DIR}/first")
run("${GIT}" clone --quiet "${SOURCE_DIR}" "${first}")
run("${GIT}" -C "${first}" -c user.name=t -c user.email=t@t commit --quiet --allow-empty
    -m "A change since the release")
run("${GIT}" clone --quiet "${first}" "${WORK_DIR}/second")
execute_process(COMMAND "${GIT}" -C "${first}" log -1 --format=%H -S "## [${release}] - "
                        -- CHANGELOG.md OUTPUT_VARIABLE cut OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND "${GIT}" -C "${first}" rev-list --count ${cut}..HEAD
                OUTPUT_VARIABLE since OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND "${GIT}" -C "${first}" rev-parse --short=7 HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
set(snapshot "${release}-${since}-g${commit}")
if(since LESS 1)
  message(FATAL_ERROR "no commit counted since the release")
endif()

foreach(tree first second)
  run("${CMAKE_COMMAND}" -S "${WORK_DIR}/${tree}" -B "${WORK_DIR}/${tree}/build"
      -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  run("${CMAKE_COMMAND}" --build "${WORK_DIR}/${tree}/build" --target package package_source)
endforeach()
foreach(file listen-address-${snapshot}.tar.gz listen-address-${snapshot}-linux-x86_64.tar.gz)
  if(NOT EXISTS "${first}/build/${file}")
    file(GLOB made "${first}/build/*.tar.gz")
    message(FATAL_ERROR "a snapshot made ${made}, not ${file}")
  endif()
  file(SHA256 "${first}/build/${file}" one)
  file(SHA256 "${WORK_DIR}/second/build/${file}" other)
  if(NOT one STREQUAL other)
    message(FATAL_ERROR "${file} differs between two clones of one commit")
  endif()
endforeach()

# Unpacked away from any git repository, and built: the same snapshot.
set(unpacked "${WORK_DIR}/unpacked")
file(MAKE_DIRECTORY "${unpacked}")
run(tar --extract --file "${first}/build/listen-address-${snapshot}.tar.gz"
    --directory "${unpacked}")
set(tree "${unpacked}/listen-address-${snapshot}")
run("${CMAKE_COMMAND}" -E env GIT_CEILING_DIRECTORIES=${WORK_DIR}
    "${CMAKE_COMMAND}" -S "${tree}" -B "${tree}/build" -DBUILD_TESTING=OFF
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
file(READ "${tree}/build/listen-address.1" page)
if(NOT page MATCHES "\n\\.TH LISTEN-ADDRESS 1 [0-9-]+ ${snapshot} ")
  message(FATAL_ERROR "the unpacked snapshot's manual page is not of ${snapshot}")
endif()
file(READ "${first}/build/listen-address.1" clonePage)
if(NOT page STREQUAL clonePage)
  message(FATAL_ERROR "the unpacked snapshot's manual page differs from its clone's")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
