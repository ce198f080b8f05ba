# SPDX-License-Identifier: MIT
#
# Makes a release archive (KIND binary or source) of BUILD_DIR's tree, and its SHA-256: what install
# puts in place, stripped, or the sources (what git tracks, or else all but
# build trees) with VERSION. Entries are in one top directory, sorted, owned
# by 0/0, 644 or 755, stamped SOURCE_DATE_EPOCH or else midnight UTC of DATE.
cmake_minimum_required(VERSION 3.25)
include("${SOURCE_DIR}/release/version.cmake")
# A tree changed since configure would ship under the name of what it was.
listen_address_release("${SOURCE_DIR}/CHANGELOG.md" release releaseDate)
listen_address_version("${SOURCE_DIR}" ${release} ${releaseDate} now nowDate)
if(NOT now STREQUAL VERSION)
  message(FATAL_ERROR "the source tree is now ${now}, but was configured as ${VERSION}: "
                      "configure it again (cmake -S \"${SOURCE_DIR}\" -B \"${BUILD_DIR}\") "
                      "before packing")
endif()

set(top listen-address-${VERSION})
set(stage "${BUILD_DIR}/dist")
file(REMOVE_RECURSE "${stage}")
if(KIND STREQUAL "binary")
  string(APPEND top -linux-x86_64)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${stage}/${top}"
                          "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix / --strip
                          --component program
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
elseif(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" -c core.quotePath=false ls-files
                  OUTPUT_VARIABLE files OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" files "${files}")
else()
  # A build tree has a CMakeCache.txt, as this build's own has by now.
  function(walk dir)
    file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${dir}*")
    foreach(entry IN LISTS entries)
      if(NOT IS_DIRECTORY "${SOURCE_DIR}/${entry}")
        list(APPEND files "${entry}")
      elseif(NOT entry MATCHES "(^|/)\\.git$" AND NOT EXISTS "${SOURCE_DIR}/${entry}/CMakeCache.txt")
        walk("${entry}/")
      endif()
    endforeach()
    set(files "${files}" PARENT_SCOPE)
  endfunction()
  walk("")
endif()
if(KIND STREQUAL "source")
  list(REMOVE_ITEM files VERSION)
  foreach(file IN LISTS files)
    get_filename_component(dir "${stage}/${top}/${file}" DIRECTORY)
    if(EXISTS "${SOURCE_DIR}/${file}")  # a tracked file deleted is in a -dirty version
      file(COPY "${SOURCE_DIR}/${file}" DESTINATION "${dir}")
    endif()
  endforeach()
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
