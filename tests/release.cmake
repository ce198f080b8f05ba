# SPDX-License-Identifier: MIT
#
# Checks the release archives that the build's package and package_source
# targets make, in build trees of their own. MODE says which check:
#
#   make          configures two trees at different paths and makes the
#                 archives in each, the second later and under umask 077;
#   reproducible  the two trees' archives and checksums are the same bytes,
#                 with SOURCE_DATE_EPOCH unset and set, and setting it
#                 changes them, to show that the comparison sees a time;
#   binary        the binary archive holds what it should, owned by 0/0,
#                 and its executable runs alone in an empty root;
#   source        the source archive holds exactly the tracked files, also
#                 where the tree holds an untracked one.
#
# Each check also runs on an input that must fail it. Inputs: MODE,
# SOURCE_DIR, WORK_DIR, CXX_COMPILER, VERSION, DATE, MAN, GIT (empty if
# not installed).

set(binaryName listen-address-${VERSION}-linux-x86_64.tar.gz)
set(sourceName listen-address-${VERSION}.tar.gz)
set(archives ${binaryName} ${binaryName}.sha256 ${sourceName} ${sourceName}.sha256)
set(one "${WORK_DIR}/one")
set(other "${WORK_DIR}/elsewhere/other")

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")

# Configures source in dir without tests and makes the archives there,
# under the given umask.
function(make_archives source dir mask)
  run("${CMAKE_COMMAND}" -S "${source}" -B "${dir}" -DBUILD_TESTING=OFF
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  run(sh -c "umask ${mask} && exec \"$0\" --build \"$1\" --target package package_source"
      "${CMAKE_COMMAND}" "${dir}")
endfunction()

# What a command prints, one list item per line.
function(lines out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE printed COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "\n$" "" printed "${printed}")
  string(REPLACE "\n" ";" printed "${printed}")
  set(${out} "${printed}" PARENT_SCOPE)
endfunction()

# The entries of an archive, as tar names them.
function(entries archive out)
  lines(listing tar --list --file "${archive}")
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# The files that git tracks in a work tree, sorted.
function(tracked tree out)
  lines(listing "${GIT}" -C "${tree}" -c core.quotePath=false ls-files)
  list(SORT listing)
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# The files (not directories) of a source archive, less its top directory.
function(source_files archive out)
  entries("${archive}" listing)
  list(FILTER listing EXCLUDE REGEX "/$")
  list(TRANSFORM listing REPLACE "^listen-address-${VERSION}/" "")
  list(SORT listing)
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# Why archive is not a sound binary archive, or nothing.
function(binary_faults archive out)
  set(faults "")
  set(top listen-address-${VERSION}-linux-x86_64)
  set(want ${top}/ ${top}/bin/ ${top}/bin/listen-address ${top}/share/ ${top}/share/doc/
      ${top}/share/doc/listen-address/ ${top}/share/doc/listen-address/CHANGELOG.md
      ${top}/share/doc/listen-address/LICENSE ${top}/share/doc/listen-address/README.md
      ${top}/share/man/ ${top}/share/man/man1/ ${top}/share/man/man1/listen-address.1)
  entries("${archive}" got)
  if(NOT got STREQUAL want)
    list(APPEND faults "holds ${got}")
  endif()
  execute_process(COMMAND tar --list --verbose --numeric-owner --file "${archive}"
                  OUTPUT_VARIABLE verbose COMMAND_ERROR_IS_FATAL ANY)
  if(verbose MATCHES "(^|\n)[^ ]+ ([1-9][0-9]*/[0-9]+|[0-9]+/[1-9][0-9]*) ")
    list(APPEND faults "has an entry not owned by 0/0")
  endif()

  set(unpacked "${WORK_DIR}/unpacked")
  file(REMOVE_RECURSE "${unpacked}")
  file(MAKE_DIRECTORY "${unpacked}")
  execute_process(COMMAND tar --extract --file "${archive}" WORKING_DIRECTORY "${unpacked}")
  file(SHA256 "${SOURCE_DIR}/LICENSE" licence)
  set(doc "${unpacked}/${top}/share/doc/listen-address")
  if(NOT EXISTS "${doc}/LICENSE")
    list(APPEND faults "has no licence")
  else()
    file(SHA256 "${doc}/LICENSE" inside)
    if(NOT inside STREQUAL licence)
      list(APPEND faults "has another licence")
    endif()
  endif()
  set(page "${unpacked}/${top}/share/man/man1/listen-address.1")
  set(rendered "")
  if(EXISTS "${page}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 "${MAN}" -l "${page}"
                    OUTPUT_VARIABLE rendered ERROR_QUIET)
  endif()
  string(REGEX REPLACE "\\." "\\\\." version "${VERSION}")
  if(NOT rendered MATCHES "\n${version} +${DATE} +LISTEN-ADDRESS\\(1\\)\n*$")
    list(APPEND faults "has no manual page of version ${VERSION}")
  endif()
  set(${out} "${faults}" PARENT_SCOPE)
  set(${out}_program "${unpacked}/${top}/bin/listen-address" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "make")
  file(REMOVE_RECURSE "${WORK_DIR}")
  unset(ENV{SOURCE_DATE_EPOCH})
  make_archives("${SOURCE_DIR}" "${one}" 022)
  # Another second, so that the files staged for the archives are newer.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
  make_archives("${SOURCE_DIR}" "${other}" 077)
  foreach(dir "${one}" "${other}")
    foreach(file IN LISTS archives)
      if(NOT EXISTS "${dir}/${file}")
        message(FATAL_ERROR "not made: ${dir}/${file}")
      endif()
    endforeach()
  endforeach()

elseif(MODE STREQUAL "reproducible")
  # The archives again, with a time given, beside the first ones.
  foreach(dir "${one}" "${other}")
    foreach(config CPackConfig.cmake CPackSourceConfig.cmake)
      run("${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=1000000000
          cpack --config "${dir}/${config}" -B "${dir}/dated")
    endforeach()
  endforeach()
  foreach(file IN LISTS archives)
    foreach(variant "" "dated/")
      file(SHA256 "${one}/${variant}${file}" first)
      file(SHA256 "${other}/${variant}${file}" second)
      if(NOT first STREQUAL second)
        message(FATAL_ERROR "${variant}${file} differs between ${one} and ${other}")
      endif()
    endforeach()
    file(SHA256 "${one}/${file}" undated)
    file(SHA256 "${one}/dated/${file}" dated)
    if(undated STREQUAL dated)
      message(FATAL_ERROR "SOURCE_DATE_EPOCH did not change ${file}: are times compared at all?")
    endif()
  endforeach()
  foreach(dir "${one}" "${other}" "${one}/dated")
    run(sh -c "cd \"$0\" && sha256sum --check --strict ${binaryName}.sha256 ${sourceName}.sha256"
        "${dir}")
  endforeach()

elseif(MODE STREQUAL "binary")
  binary_faults("${one}/${sourceName}" wrong)
  if(wrong STREQUAL "")
    message(FATAL_ERROR "the source archive passes for a binary archive")
  endif()
  binary_faults("${one}/${binaryName}" faults)
  if(NOT faults STREQUAL "")
    message(FATAL_ERROR "the binary archive ${faults}")
  endif()

  # Alone in an empty root, as a user who unpacks it anywhere runs it.
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT uid STREQUAL "0")
    message(STATUS "SKIPPED: running the unpacked program in an empty root needs root")
    return()
  endif()
  set(root "${WORK_DIR}/root")
  file(REMOVE_RECURSE "${root}")
  file(COPY "${faults_program}" DESTINATION "${root}")
  execute_process(COMMAND chroot "${root}" /listen-address
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "tcp\n:80\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "in an empty root, the unpacked program printed '${out}' '${err}' "
                        "with status ${status}")
  endif()

elseif(MODE STREQUAL "source")
  if(NOT GIT OR NOT EXISTS "${SOURCE_DIR}/.git")
    message(STATUS "SKIPPED: no git to list the tracked files")
    return()
  endif()
  tracked("${SOURCE_DIR}" want)
  # A snapshot's source archive also names the snapshot.
  if(VERSION MATCHES "-g[0-9a-f]+")
    list(APPEND want SNAPSHOT)
    list(SORT want)
  endif()
  source_files("${one}/${sourceName}" got)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "the source archive holds ${got}\nnot the tracked files ${want}")
  endif()

  # A clone with an untracked file and a build tree of its own: neither may
  # reach its source archive, while the comparison sees the file.
  set(clone "${WORK_DIR}/clone")
  file(REMOVE_RECURSE "${clone}")
  run("${GIT}" clone --quiet "${SOURCE_DIR}" "${clone}")
  file(WRITE "${clone}/untracked.txt" "not for release\n")
  run("${CMAKE_COMMAND}" -S "${clone}" -B "${clone}/build" -DBUILD_TESTING=OFF)
  run("${CMAKE_COMMAND}" --build "${clone}/build" --target package_source)
  tracked("${clone}" want)
  # The clone has no uncommitted change, so it may name another snapshot.
  file(GLOB made RELATIVE "${clone}/build" "${clone}/build/listen-address-*.tar.gz")
  list(FILTER made EXCLUDE REGEX "linux")
  string(REGEX REPLACE "\\.tar\\.gz$" "" cloneVersion "${made}")
  string(REGEX REPLACE "^listen-address-" "" cloneVersion "${cloneVersion}")
  if(cloneVersion MATCHES "-g[0-9a-f]+")
    list(APPEND want SNAPSHOT)
    list(SORT want)
  endif()
  source_files("${clone}/build/${made}" got)
  list(TRANSFORM got REPLACE "^listen-address-${cloneVersion}/" "")
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "the clone's source archive holds ${got}\nnot the tracked files ${want}")
  endif()
  set(onDisk ${want} untracked.txt)
  list(SORT onDisk)
  if(got STREQUAL onDisk)
    message(FATAL_ERROR "the comparison missed an untracked file")
  endif()

else()
  message(FATAL_ERROR "unknown MODE: ${MODE}")
endif()
