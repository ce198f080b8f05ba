# SPDX-License-Identifier: MIT
#
# The version of a tree, as CONTRIBUTING.md's Versions section names each
# kind: the release is CHANGELOG.md's newest "## [X.Y.Z] - YYYY-MM-DD"; an
# unpacked source archive carries its own name in VERSION; git names any
# other commit by its distance from the one that added the heading.

# Stops with the reason given, which configure reports as its error. Run on
# its own, the rule first prints "refused: " and the reason as one line on
# its standard output, where its name would be, for a caller to read as it
# stands; CMake's report of the error follows on the standard error.
function(listen_address_refuse)
  string(CONCAT reason ${ARGN})
  if(LISTEN_ADDRESS_VERSION_ALONE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "refused: ${reason}")
  endif()
  message(FATAL_ERROR "${reason}")
endfunction()

# Sets out_release and out_date from the newest release heading of
# changelog. Every "## " heading must be "## [Unreleased]" or a release:
# one that almost matches fails, rather than being passed over.
function(listen_address_release changelog out_release out_date)
  file(STRINGS "${changelog}" headings REGEX "^## " ENCODING UTF-8)
  list(REMOVE_ITEM headings "## [Unreleased]")
  set(day "[0-9][0-9][0-9][0-9]-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])")
  foreach(heading IN LISTS headings)
    if(NOT heading MATCHES "^## \\[([0-9]+\\.[0-9]+\\.[0-9]+)\\] - (${day})$")
      listen_address_refuse("${changelog}: not a release heading as \"## [X.Y.Z] - YYYY-MM-DD\": "
                          "${heading}")
    elseif(NOT DEFINED release)
      set(release ${CMAKE_MATCH_1})
      set(date ${CMAKE_MATCH_2})
    endif()
  endforeach()
  if(NOT DEFINED release)
    listen_address_refuse("${changelog} names no release as \"## [X.Y.Z] - YYYY-MM-DD\"")
  endif()
  set(${out_release} ${release} PARENT_SCOPE)
  set(${out_date} ${date} PARENT_SCOPE)
endfunction()

# Sets out_version and out_date for the tree at source, whose newest
# release is release of release_date, with git as GIT if it is found.
function(listen_address_version source release release_date out_version out_date)
  set(version ${release})
  set(date ${release_date})
  if(EXISTS "${source}/VERSION")
    file(STRINGS "${source}/VERSION" mark LIMIT_COUNT 1)
    if(NOT mark MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+[-0-9a-z]*) ([0-9-]+)$")
      listen_address_refuse("${source}/VERSION: not a version and a date: '${mark}'")
    endif()
    set(version ${CMAKE_MATCH_1})
    set(date ${CMAKE_MATCH_2})
  elseif(GIT AND EXISTS "${source}/.git")
    # git only reads: a status that refreshed the index would touch a
    # dependency of configure, and configure the tree again at the next build.
    function(git_read out)
      execute_process(COMMAND "${GIT}" --no-optional-locks -C "${source}" ${ARGN}
                      OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
                      COMMAND_ERROR_IS_FATAL ANY)
      set(${out} "${value}" PARENT_SCOPE)
    endfunction()
    git_read(cut log -1 --format=%H -S "## [${release}] - " -- CHANGELOG.md)
    git_read(shallow rev-parse --is-shallow-repository)
    git_read(parents log -1 --format=%P ${cut} --)
    # A commit whose parents a shallow clone has cut off seems to add every
    # line it holds, so it cannot show that it added the heading.
    if(cut STREQUAL "" OR (shallow AND parents STREQUAL ""))
      set(since unknown)
    else()
      git_read(since rev-list --count ${cut}..HEAD)
    endif()
    git_read(dirty status --porcelain --untracked-files=no)
    if(NOT since STREQUAL "0" OR NOT dirty STREQUAL "")
      git_read(commit rev-parse --short=7 HEAD)
      git_read(date log -1 --format=%cs HEAD)
      set(version ${release}-${since}-g${commit})
      if(NOT dirty STREQUAL "")
        string(APPEND version -dirty)
      endif()
    endif()
  else()
    # An export by git archive, as a forge's download is, holds the commit
    # that git wrote into release/commit (export-subst); any other tree, the
    # line that git would replace.
    set(exported "")
    if(EXISTS "${source}/release/commit")
      file(STRINGS "${source}/release/commit" exported LIMIT_COUNT 1
           REGEX "^[0-9a-f]+ [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    endif()
    if(exported MATCHES "^([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])[0-9a-f]* (.+)$")
      set(version ${release}-unknown-g${CMAKE_MATCH_1})
      set(date ${CMAKE_MATCH_2})
    else()
      # Run on its own, the rule prints the name alone on its standard output.
      set(mode STATUS)
      if(CMAKE_SCRIPT_MODE_FILE)
        set(mode NOTICE)
      endif()
      message(${mode} "Named ${release}-unknown: the tree has neither git, nor an archive's "
                      "VERSION, nor the commit of an export to show how it stands to ${release}")
      set(version ${release}-unknown)
    endif()
  endif()
  set(${out_version} ${version} PARENT_SCOPE)
  set(${out_date} ${date} PARENT_SCOPE)
endfunction()

# Run on its own, as cmake -D SOURCE_DIR=DIR -P release/version.cmake, it
# prints the name of the tree at DIR and its date, or its refusal, on one
# line, and anything else on its standard error.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  set(LISTEN_ADDRESS_VERSION_ALONE ON)
  find_program(GIT git)
  listen_address_release("${SOURCE_DIR}/CHANGELOG.md" release releaseDate)
  listen_address_version("${SOURCE_DIR}" ${release} ${releaseDate} version date)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${version} ${date}")
endif()
