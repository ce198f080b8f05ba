# SPDX-License-Identifier: MIT
#
# The version of a tree, written once: CHANGELOG.md's newest release,
# "## [X.Y.Z] - YYYY-MM-DD", is the version of the commit that cut it. A
# tree with changes since then is a snapshot, named as git describe would
# name it: X.Y.Z-N-gHASH, where N counts the commits since the release and
# HASH is the commit, with -dirty if it has uncommitted changes; its date
# is the commit's. A source archive of a snapshot carries that name and
# date in its file SNAPSHOT, for a build without git.

# Sets out_release and out_date from the newest release heading of
# changelog. Every "## " heading must be "## [Unreleased]" or a release:
# one that almost matches fails, rather than being passed over.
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
    if(release STREQUAL "")
      set(release ${CMAKE_MATCH_1})
      set(date ${CMAKE_MATCH_2})
    endif()
  endforeach()
  if(release STREQUAL "")
    message(FATAL_ERROR "${changelog} names no release as \"## [X.Y.Z] - YYYY-MM-DD\"")
  endif()
  set(${out_release} ${release} PARENT_SCOPE)
  set(${out_date} ${date} PARENT_SCOPE)
endfunction()

# Sets out_version and out_date for the tree at source, whose newest
# release is release of release_date.
function(listen_address_version source release release_date out_version out_date)
  set(version ${release})
  set(date ${release_date})
  find_program(GIT git)
  if(GIT AND EXISTS "${source}/.git")
    function(git out)
      execute_process(COMMAND "${GIT}" -C "${source}" ${ARGN} OUTPUT_VARIABLE value
                      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      set(${out} "${value}" PARENT_SCOPE)
    endfunction()
    git(cut log -1 --format=%H -S "## [${release}] - " -- CHANGELOG.md)
    if(cut STREQUAL "")
      set(since 0)
    else()
      git(since rev-list --count ${cut}..HEAD)
    endif()
    git(dirty status --porcelain --untracked-files=no)
    if(NOT since EQUAL 0 OR NOT dirty STREQUAL "")
      git(commit rev-parse --short=7 HEAD)
      git(date log -1 --format=%cs HEAD)
      set(version ${release}-${since}-g${commit})
      if(NOT dirty STREQUAL "")
        string(APPEND version -dirty)
      endif()
    endif()
  elseif(EXISTS "${source}/SNAPSHOT")
    file(STRINGS "${source}/SNAPSHOT" snapshot LIMIT_COUNT 1)
    if(NOT snapshot MATCHES "^(${release}-[0-9]+-g[0-9a-f]+(-dirty)?) ([0-9-]+)$")
      message(FATAL_ERROR "${source}/SNAPSHOT does not name a snapshot of ${release}: ${snapshot}")
    endif()
    set(version ${CMAKE_MATCH_1})
    set(date ${CMAKE_MATCH_3})
  endif()
  set(${out_version} ${version} PARENT_SCOPE)
  set(${out_date} ${date} PARENT_SCOPE)
endfunction()
