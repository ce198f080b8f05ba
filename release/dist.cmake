# SPDX-License-Identifier: MIT
#
# Makes a release archive of BUILD_DIR's tree, and its SHA-256: for KIND
# binary what install puts in place, stripped, and in DOCDIR the SPDX
# document of the program in BINDIR, whose parts MAP, its linker's map,
# names; for source the sources and VERSION. Entries are in one top directory, sorted, owned by 0/0, 644 or
# 755, and stamped SOURCE_DATE_EPOCH or else midnight UTC of DATE.
cmake_minimum_required(VERSION 3.25)
include("${SOURCE_DIR}/release/version.cmake")
# A tree changed since configure would ship under the name of what it was.
listen_address_release("${SOURCE_DIR}/CHANGELOG.md" release releaseDate)
listen_address_version("${SOURCE_DIR}" ${release} ${releaseDate} now nowDate)
if(NOT now STREQUAL VERSION)
  # The reason on a line of its own, whole, where CMake would wrap it.
  message(NOTICE "package: the source tree is now ${now}, but was configured as ${VERSION}: "
                 "configure it again (cmake -S \"${SOURCE_DIR}\" -B \"${BUILD_DIR}\") before "
                 "packing")
  message(FATAL_ERROR "package: nothing was packed")
endif()

set(top listen-address-${VERSION})
# Each kind its own, for a build that makes both at once.
set(stage "${BUILD_DIR}/dist/${KIND}")
file(REMOVE_RECURSE "${stage}")
if(KIND STREQUAL "binary")
  string(APPEND top -linux-x86_64)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${stage}/${top}"
                          "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix / --strip
                          --component program
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  # What the static file is made of, which it hides from scanners, beside
  # the documents.
  execute_process(COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=${stage}/${top}/${BINDIR}/listen-address"
                          -D "NAME=${BINDIR}/listen-address" -D "MAP=${MAP}"
                          -D "VERSION=${VERSION}" -D "DATE=${DATE}"
                          -D "OUT=${stage}/${top}/${DOCDIR}/listen-address.spdx.json"
                          -P "${SOURCE_DIR}/release/sbom.cmake"
                  COMMAND_ERROR_IS_FATAL ANY)
else()
  # The sources are copied with tar: what git tracks, or without git every
  # file but git's and those of build trees (which hold a CMakeCache.txt,
  # as this build's own has by now).
  set(list "")
  set(pick --exclude=.git --exclude-tag-all=CMakeCache.txt .)
  if(GIT AND EXISTS "${SOURCE_DIR}/.git")
    set(list COMMAND "${GIT}" -C "${SOURCE_DIR}" ls-files -z)
    set(pick --null --files-from=- --ignore-failed-read)  # a file deleted makes a -dirty version
  endif()
  file(MAKE_DIRECTORY "${stage}/${top}")
  execute_process(${list} COMMAND tar --create --file=- --directory "${SOURCE_DIR}" ${pick}
                  COMMAND tar --extract --file=- --directory "${stage}/${top}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE "${stage}/${top}/VERSION" "${VERSION} ${DATE}\n")
endif()

set(mtime "${DATE} 00:00:00 UTC")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(mtime "@$ENV{SOURCE_DATE_EPOCH}")
endif()
set(archive "${BUILD_DIR}/${top}.tar.gz")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C tar --create --file=- --format=gnu
                        --sort=name --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX
                        "--mtime=${mtime}" --directory "${stage}" "${top}"
                COMMAND gzip -9 --no-name
                OUTPUT_FILE "${archive}" COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 "${archive}" sum)
file(WRITE "${archive}.sha256" "${sum}  ${top}.tar.gz\n")
file(REMOVE_RECURSE "${stage}")
