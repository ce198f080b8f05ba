# SPDX-License-Identifier: MIT
#
# The tables that are written out by hand beside their one home agree with
# it: .ci/run installs, and the README's Test section names, the Debian
# package of every tool in the table of tests/CMakeLists.txt; and the table
# of labels in CONTRIBUTING.md lists exactly the labels defined there.
#
# Inputs: SOURCE_DIR, PACKAGES_FILE, which sets PACKAGES, and LABELS_FILE,
# which sets LABELS.

cmake_minimum_required(VERSION 3.25)

include("${PACKAGES_FILE}")
include("${LABELS_FILE}")
file(READ "${SOURCE_DIR}/.ci/run" ci)
string(REGEX MATCH "\npackages=\\(([^)]*)\\)" installed "${ci}")
string(REGEX REPLACE "[ \n]+" ";" installed "${CMAKE_MATCH_1}")
file(READ "${SOURCE_DIR}/README.md" readme)
string(REGEX MATCH "\n## Test\n.*\\(Debian:\n?([^)]*)\\)" named "${readme}")
string(REGEX REPLACE "[` \n]+" ";" named "${CMAKE_MATCH_1}")
foreach(package IN LISTS PACKAGES)
  if(NOT package IN_LIST installed)
    message(FATAL_ERROR ".ci/run does not install ${package}, which a test's tool comes in")
  endif()
  if(NOT package IN_LIST named)
    message(FATAL_ERROR "the README's Test section does not name ${package}, which a test's "
                        "tool comes in")
  endif()
endforeach()

file(STRINGS "${SOURCE_DIR}/CONTRIBUTING.md" rows REGEX "^\\| `[a-z0-9]+` \\|")
set(listed "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^\\| `([a-z0-9]+)` \\|" ignored "${row}")
  list(APPEND listed ${CMAKE_MATCH_1})
endforeach()
if(NOT listed STREQUAL LABELS)
  message(FATAL_ERROR "CONTRIBUTING.md's table of labels lists ${listed}, not the labels ${LABELS}")
endif()
