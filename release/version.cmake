# SPDX-License-Identifier: MIT
#
# The version of a tree, written once: CHANGELOG.md's newest release,
# "## [X.Y.Z] - YYYY-MM-DD", is the version of the commit that cut it, and
# every other tree is named for what it is, as CONTRIBUTING.md's Versions
# section lists.
#
# The caller finds git as GIT and GNU date as DATE_COMMAND.
#
# A source archive carries its version and date in a mark, RELEASE or
# SNAPSHOT, and its files with their SHA-256 in MANIFEST, so that a build
# without git knows both what it is and, should a file have changed since,
# that it is dirty.

# Sets out to text with every character that a regular expression gives a
# meaning escaped, so that the expression matches text as it stands.
function(listen_address_escape_regex text out)
  string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" escaped "${text}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

# Sets out to the mark of a source archive of version: SNAPSHOT for a
# snapshot's, whose version has a "-" in it, or RELEASE.
function(listen_address_mark version out)
  if(version MATCHES "-")
    set(${out} SNAPSHOT PARENT_SCOPE)
  else()
    set(${out} RELEASE PARENT_SCOPE)
  endif()
endfunction()

# Fails unless date is a real day of the calendar as YYYY-MM-DD, as GNU
# date (DATE_COMMAND) reads it in UTC and writes it back.
function(listen_address_check_date date)
  execute_process(COMMAND "${DATE_COMMAND}" -u -d "${date}" +%F
                  OUTPUT_VARIABLE back ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT back STREQUAL date)
    message(FATAL_ERROR "not a date as YYYY-MM-DD: ${date}")
  endif()
endfunction()

# Sets out_release and out_date from the newest release heading of
# changelog. Every "## " heading must be "## [Unreleased]" or a release
# with a real date: one that almost matches fails, rather than being
# passed over.
function(listen_address_release changelog out_release out_date)
  file(STRINGS "${changelog}" headings REGEX "^## ")
  set(d "[0-9]")
  set(release "")
  foreach(heading IN LISTS headings)
    if(heading STREQUAL "## [Unreleased]")
      continue()
    endif()
    if(NOT heading MATCHES "^## \\[(${d}+\\.${d}+\\.${d}+)\\] - (${d}${d}${d}${d}-${d}${d}-${d}${d})$")
      message(FATAL_ERROR "${changelog}: not a release heading as \"## [X.Y.Z] - YYYY-MM-DD\": "
                          "${heading}")
    endif()
    set(version ${CMAKE_MATCH_1})
    set(day ${CMAKE_MATCH_2})
    listen_address_check_date(${day})
    if(release STREQUAL "")
      set(release ${version})
      set(date ${day})
    endif()
  endforeach()
  if(release STREQUAL "")
    message(FATAL_ERROR "${changelog} names no release as \"## [X.Y.Z] - YYYY-MM-DD\"")
  endif()
  set(${out_release} ${release} PARENT_SCOPE)
  set(${out_date} ${date} PARENT_SCOPE)
endfunction()

# Sets out to the files under top, relative to it, less those of git and of
# build trees: the tree build, which may not be configured yet, and every
# directory with a CMakeCache.txt. No build tree is walked.
function(listen_address_tree_files top build out)
  file(REAL_PATH "${build}" build)
  set(files "")
  set(dirs "${top}")
  while(dirs)
    list(POP_FRONT dirs dir)
    file(GLOB entries LIST_DIRECTORIES true "${dir}/*")
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
        file(REAL_PATH "${entry}" real)
        if(NOT entry STREQUAL "${top}/.git" AND NOT real STREQUAL build AND
           NOT EXISTS "${entry}/CMakeCache.txt")
          list(APPEND dirs "${entry}")
        endif()
      else()
        file(RELATIVE_PATH file "${top}" "${entry}")
        list(APPEND files "${file}")
      endif()
    endforeach()
  endwhile()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# Sets out_version and out_date for the tree at source, built in build,
# whose newest release is release of release_date, and out_files to the
# files that make up its source, relative to it: those that git tracks, or
# those that the MANIFEST of a source archive names, or, with neither, every
# file but those of git and of build trees (see listen_address_tree_files).
function(listen_address_version source build release release_date out_version out_date
         out_files)
  set(version ${release})
  set(date ${release_date})
  if(EXISTS "${GIT}" AND EXISTS "${source}/.git")
    # git reads the tree and writes nothing: a status that refreshed the
    # index would touch a dependency of configure, so that a build run by a
    # test would configure the tree again under the feet of the others.
    function(git out)
      execute_process(COMMAND "${GIT}" --no-optional-locks -C "${source}"
                              -c core.quotePath=false ${ARGN}
                      OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
                      COMMAND_ERROR_IS_FATAL ANY)
      set(${out} "${value}" PARENT_SCOPE)
    endfunction()
    git(files ls-files)
    string(REPLACE "\n" ";" files "${files}")
    git(cut log -1 --format=%H -S "## [${release}] - " -- CHANGELOG.md)
    git(shallow rev-parse --is-shallow-repository)
    set(boundary "")
    if(shallow STREQUAL "true" AND NOT cut STREQUAL "")
      # A commit at the edge of a shallow history seems to add every line
      # it holds, so it cannot show that it added the heading.
      git(shallowFile rev-parse --git-path shallow)
      if(NOT IS_ABSOLUTE "${shallowFile}")
        set(shallowFile "${source}/${shallowFile}")
      endif()
      file(STRINGS "${shallowFile}" boundary)
    endif()
    list(FIND boundary "${cut}" atBoundary)  # not IN_LIST: CPack reads this too, with old policies
    if(cut STREQUAL "" OR NOT atBoundary EQUAL -1)
      set(since unknown)
    else()
      git(since rev-list --count ${cut}..HEAD)
    endif()
    git(dirty status --porcelain --untracked-files=no)
    if(NOT since STREQUAL "0" OR NOT dirty STREQUAL "")
      git(commit rev-parse --short=7 HEAD)
      git(date log -1 --format=%cs HEAD)
      set(version ${release}-${since}-g${commit})
      if(NOT dirty STREQUAL "")
        string(APPEND version -dirty)
      endif()
    endif()
  elseif(EXISTS "${source}/MANIFEST")
    set(mark "")
    set(changed FALSE)
    foreach(name RELEASE SNAPSHOT)
      if(EXISTS "${source}/${name}")
        file(STRINGS "${source}/${name}" mark LIMIT_COUNT 1)
        break()
      endif()
    endforeach()
    listen_address_escape_regex("${release}" escaped)
    if(NOT mark MATCHES "^(${escaped}(-unknown|-[0-9a-z]+-g[0-9a-f]+)?(-dirty)?) ([0-9]+-[0-9]+-[0-9]+)$")
      message(FATAL_ERROR "${source} has a MANIFEST, but no RELEASE or SNAPSHOT that names "
                          "a version of ${release}: '${mark}'")
    endif()
    set(version ${CMAKE_MATCH_1})
    set(date ${CMAKE_MATCH_4})
    set(dirty "${CMAKE_MATCH_3}")
    file(STRINGS "${source}/MANIFEST" manifest)
    set(files "")
    foreach(line IN LISTS manifest)
      if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
        message(FATAL_ERROR "${source}/MANIFEST: not a checksum and a file: ${line}")
      endif()
      set(want "${CMAKE_MATCH_1}")
      set(file "${CMAKE_MATCH_2}")
      list(APPEND files "${file}")
      set(sum "")
      if(EXISTS "${source}/${file}")
        file(SHA256 "${source}/${file}" sum)
      endif()
      if(NOT sum STREQUAL want)
        set(changed TRUE)
      endif()
    endforeach()
    if(changed AND dirty STREQUAL "")
      string(APPEND version -dirty)
    endif()
  else()
    message(STATUS "Named ${release}-unknown: the tree has neither git nor a source "
                   "archive's marks to show how it stands to ${release}")
    set(version ${release}-unknown)
    listen_address_tree_files("${source}" "${build}" files)
  endif()
  list(SORT files)
  set(${out_version} ${version} PARENT_SCOPE)
  set(${out_date} ${date} PARENT_SCOPE)
  set(${out_files} "${files}" PARENT_SCOPE)
endfunction()
