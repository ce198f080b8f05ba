# SPDX-License-Identifier: MIT
#
# Installs the build with --strip, under a prefix and under DESTDIR, and
# checks what lands where: the executable, stripped and working, the manual
# page as the build produced it, and the licence, the README's part for
# users, as the source README has it, and the changelog. It
# installs the one component there is, so that the manifest of a plain
# install, install_manifest.txt, is left alone.
#
# Inputs: BUILD_DIR, SOURCE_DIR, WORK_DIR, READELF.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")

# Fails unless installed holds the same bytes as original.
function(check_same installed original)
  if(NOT EXISTS "${installed}")
    message(FATAL_ERROR "missing after install: ${installed}")
  endif()
  file(SHA256 "${installed}" got)
  file(SHA256 "${original}" want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${installed} differs from ${original}")
  endif()
endfunction()

# Fails unless the installed README is the source README's part for users:
# its lines above the marker line, less the blank lines just above it.
function(check_readme installed)
  if(NOT EXISTS "${installed}")
    message(FATAL_ERROR "missing after install: ${installed}")
  endif()
  file(READ "${SOURCE_DIR}/README.md" text)
  string(REPLACE ";" "," text "${text}")  # a line, not a list, whatever it holds
  string(REGEX MATCHALL "[^\n]*\n" lines "${text}")
  set(want "")
  set(found FALSE)
  foreach(line IN LISTS lines)
    if(line STREQUAL "<!-- source tree only -->\n")
      set(found TRUE)
      break()
    endif()
    string(APPEND want "${line}")
  endforeach()
  while(want MATCHES "\n\n$")
    string(REGEX REPLACE "\n$" "" want "${want}")
  endwhile()
  if(NOT found OR want STREQUAL "")
    message(FATAL_ERROR "${SOURCE_DIR}/README.md has no marker line after its part for users")
  endif()
  file(READ "${installed}" got)
  string(REPLACE ";" "," got "${got}")
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${installed} is not the part for users of ${SOURCE_DIR}/README.md, "
                        "the lines above its marker")
  endif()
endfunction()

function(check_installed prefix)
  set(bin "${prefix}/bin/listen-address")
  if(NOT EXISTS "${bin}")
    message(FATAL_ERROR "missing after install: ${bin}")
  endif()
  check_same("${prefix}/share/man/man1/listen-address.1" "${BUILD_DIR}/listen-address.1")
  check_same("${prefix}/share/doc/listen-address/LICENSE" "${SOURCE_DIR}/LICENSE")
  check_readme("${prefix}/share/doc/listen-address/README.md")
  check_same("${prefix}/share/doc/listen-address/CHANGELOG.md" "${SOURCE_DIR}/CHANGELOG.md")
  run("${bin}")
  if(NOT ran_out STREQUAL "tcp\n:80\n")
    message(FATAL_ERROR "${bin} printed '${ran_out}'")
  endif()
  run("${READELF}" -S -W "${bin}")
  if(ran_out MATCHES "\\.symtab")
    message(FATAL_ERROR "${bin} still has its symbol table: not stripped")
  endif()
endfunction()

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix" --strip
    --component program)
check_installed("${WORK_DIR}/prefix")

run("${CMAKE_COMMAND}" -E env "DESTDIR=${WORK_DIR}/stage"
    "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr/local --strip --component program)
check_installed("${WORK_DIR}/stage/usr/local")

file(REMOVE_RECURSE "${WORK_DIR}")
