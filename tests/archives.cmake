# SPDX-License-Identifier: MIT
#
# Checks the release archives that the build's package and package_source
# targets make, in build trees of their own. MODE says which check:
#
#   make          configures two trees at different paths, with this
#                 build's type and flags (no type for Release, the
#                 default), and makes the archives in each, the second later,
#                 under umask 077, in another time zone and with Ninja,
#                 which makes both archives at once, with
#                 SOURCE_DATE_EPOCH set (in dated/) and then unset;
#   reproducible  the two trees' archives and checksums are the same bytes,
#                 with SOURCE_DATE_EPOCH unset and set, every entry stamped
#                 with midnight UTC of the release date or with that time,
#                 which changes the bytes;
#   clone         a clone with a file git does not track and a build tree
#                 of its own packs neither in its source archive, while the
#                 comparison sees the file;
#   unprivileged  as root, the first tree's source archive, unpacked in a
#                 directory of its own, makes the same archives when the
#                 user nobody builds it, owned by 0/0 all the same (as
#                 root, tar takes the owner 0 from the files even without
#                 being told to).
#
# Each check also runs on an input that must fail it. MODE is given; the
# rest comes from tests/run.cmake.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/differences.cmake")
set(WORK_DIR "${BUILD_DIR}/tests/archives")
set(top listen-address-${VERSION}-linux-x86_64)
set(binaryName ${top}.tar.gz)
set(sourceName listen-address-${VERSION}.tar.gz)
set(archives ${binaryName} ${binaryName}.sha256 ${sourceName} ${sourceName}.sha256)
set(one "${WORK_DIR}/one")
set(other "${WORK_DIR}/elsewhere/other")

# Configures source in dir without tests, as CACHE says, and makes the
# archives there under the given umask, running each command after the
# arguments that follow, if any: first with SOURCE_DATE_EPOCH set, kept in
# dir/dated, then without it.
function(make_archives source dir mask)
  run(${ARGN} "${CMAKE_COMMAND}" -S "${source}" -B "${dir}" -DBUILD_TESTING=OFF ${CACHE})
  foreach(dated dated "")
    set(epoch --unset=SOURCE_DATE_EPOCH)
    if(dated)
      set(epoch SOURCE_DATE_EPOCH=1000000000)
    endif()
    run(${ARGN} "${CMAKE_COMMAND}" -E env ${epoch} sh -c
        "umask ${mask} && exec \"$0\" --build \"$1\" --target package package_source"
        "${CMAKE_COMMAND}" "${dir}")
    file(MAKE_DIRECTORY "${dir}/dated")
    foreach(file IN LISTS archives)
      if(dated)
        file(RENAME "${dir}/${file}" "${dir}/dated/${file}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Fails unless each archive and checksum in copy is the same bytes as in
# original: those of this version, or the ones named; and names the first
# difference.
function(expect_same_archives original copy)
  set(files ${archives})
  if(ARGN)
    set(files ${ARGN})
  endif()
  foreach(file IN LISTS files)
    file_difference("${original}/${file}" "${copy}/${file}" difference)
    if(NOT difference STREQUAL "")
      message(FATAL_ERROR "${difference}")
    endif()
  endforeach()
endfunction()

# Sets out to the first of the items that follow that does not match
# regex, or to nothing.
function(first_unlike regex out)
  set(${out} "" PARENT_SCOPE)
  foreach(item IN LISTS ARGN)
    if(NOT item MATCHES "${regex}")
      set(${out} "${item}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The entries of an archive, as tar names them.
function(entries archive out)
  lines(listing tar --list --file "${archive}")
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# The files that git tracks in a work tree, sorted.
function(tracked tree out)
  lines(listing git -C "${tree}" -c core.quotePath=false ls-files)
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

# Why an archive has an entry that is not owned by 0/0 with no user or
# group name, or nothing.
function(owner_faults archive out)
  set(faults "")
  foreach(names --numeric-owner "")
    lines(verbose tar --list --verbose ${names} --file "${archive}")
    first_unlike("^[^ ]+ 0/0 " entry ${verbose})
    if(NOT entry STREQUAL "")
      list(APPEND faults "has an entry not owned by 0/0 with no names: ${entry}")
    endif()
  endforeach()
  set(${out} "${faults}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "make")
  file(REMOVE_RECURSE "${WORK_DIR}")
  unset(ENV{SOURCE_DATE_EPOCH})
  make_archives("${SOURCE_DIR}" "${one}" 022 "${CMAKE_COMMAND}" -E env TZ=UTC)
  # Another second, so that the files staged for the archives are newer,
  # and another time zone, nine hours from the first.
  run("${CMAKE_COMMAND}" -E sleep 1.1)
  # And Ninja's generator, which makes the two archives at once.
  make_archives("${SOURCE_DIR}" "${other}" 077 "${CMAKE_COMMAND}" -E env TZ=Asia/Tokyo
                CMAKE_GENERATOR=Ninja)
  foreach(dir "${one}" "${other}")
    foreach(file IN LISTS archives)
      if(NOT EXISTS "${dir}/${file}")
        message(FATAL_ERROR "not made: ${dir}/${file}")
      endif()
    endforeach()
  endforeach()

elseif(MODE STREQUAL "reproducible")
  expect_same_archives("${one}" "${other}")
  expect_same_archives("${one}/dated" "${other}/dated")
  foreach(file IN LISTS archives)
    file(SHA256 "${one}/${file}" undated)
    file(SHA256 "${one}/dated/${file}" dated)
    if(undated STREQUAL dated)
      message(FATAL_ERROR "SOURCE_DATE_EPOCH did not change ${file}: are times compared at all?")
    endif()
  endforeach()
  # Each entry's time, in UTC.
  foreach(dated "" dated/)
    set(stamp " ${DATE} 00:00:00 ")
    if(dated)
      set(stamp " 2001-09-09 01:46:40 ")
    endif()
    foreach(archive ${binaryName} ${sourceName})
      lines(stamps "${CMAKE_COMMAND}" -E env TZ=UTC tar --list --verbose --full-time
            --file "${one}/${dated}${archive}")
      first_unlike("${stamp}" entry ${stamps})
      if(NOT entry STREQUAL "")
        message(FATAL_ERROR "${dated}${archive} has an entry not stamped${stamp}UTC: ${entry}")
      endif()
    endforeach()
  endforeach()
  foreach(dir "${one}" "${other}" "${one}/dated")
    run(IN "${dir}" sha256sum --check --strict ${binaryName}.sha256 ${sourceName}.sha256)
  endforeach()

elseif(MODE STREQUAL "clone")
  # A clone with an untracked file and a build tree of its own: neither may
  # reach its source archive, while the comparison sees the file.
  set(clone "${WORK_DIR}/clone")
  file(REMOVE_RECURSE "${clone}")
  run(git clone --quiet "${SOURCE_DIR}" "${clone}")
  file(WRITE "${clone}/untracked.txt" "not for release\n")
  run("${CMAKE_COMMAND}" -S "${clone}" -B "${clone}/build" -DBUILD_TESTING=OFF ${CACHE})
  run("${CMAKE_COMMAND}" --build "${clone}/build" --target package_source)
  tracked("${clone}" want)
  # The clone has no uncommitted change, so it may name another snapshot.
  file(GLOB made RELATIVE "${clone}/build" "${clone}/build/listen-address-*.tar.gz")
  list(FILTER made EXCLUDE REGEX "linux")
  string(REGEX REPLACE "\\.tar\\.gz$" "" cloneVersion "${made}")
  string(REGEX REPLACE "^listen-address-" "" cloneVersion "${cloneVersion}")
  list(APPEND want VERSION)
  list(SORT want)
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

elseif(MODE STREQUAL "unprivileged")
  # Where nobody can reach it, whatever the directories above this tree
  # allow; it is removed whether the build passes or fails.
  run(mktemp -d /tmp/listen-address-unprivileged.XXXXXX)
  string(STRIP "${ran_out}" scratch)
  set(tree "${scratch}/listen-address-${VERSION}")
  set(asNobody setpriv --reuid=65534 --regid=65534 --clear-groups
               "${CMAKE_COMMAND}" -E env "HOME=${scratch}")
  set(failed "")
  macro(step)
    if(failed STREQUAL "")
      capture(step COMMAND ${ARGN})
      if(NOT step_status EQUAL 0)
        set(failed "${ARGN} failed with ${step_status}:\n${step_out}${step_err}")
      endif()
    endif()
  endmacro()
  step(tar --extract --file "${one}/${sourceName}" --directory "${scratch}")
  step(chown -R 65534:65534 "${scratch}")
  step(${asNobody} "${CMAKE_COMMAND}" -S "${tree}" -B "${tree}/build" -DBUILD_TESTING=OFF ${CACHE})
  step(${asNobody} "${CMAKE_COMMAND}" --build "${tree}/build" --target package package_source)
  if(failed STREQUAL "")
    set(unprivileged "${WORK_DIR}/unprivileged")
    file(MAKE_DIRECTORY "${unprivileged}")
    foreach(file IN LISTS archives)
      file(COPY_FILE "${tree}/build/${file}" "${unprivileged}/${file}")
    endforeach()
  endif()
  file(REMOVE_RECURSE "${scratch}")
  if(NOT failed STREQUAL "")
    message(FATAL_ERROR "${failed}")
  endif()
  expect_same_archives("${one}" "${unprivileged}")
  foreach(archive "${unprivileged}/${binaryName}" "${unprivileged}/${sourceName}")
    owner_faults("${archive}" faults)
    if(faults)
      message(FATAL_ERROR "${archive}, made by nobody, ${faults}")
    endif()
  endforeach()

else()
  message(FATAL_ERROR "unknown MODE: ${MODE}")
endif()
