# SPDX-License-Identifier: MIT
#
# CPack project config file, read for each archive. First it settles the
# version again, as configure did: package_source runs no build, so an
# edit since the build tree was last configured would otherwise ship under
# the name of what the tree was. Then, for the source archive, it copies
# the source files that configure listed, and only those, to a directory
# of their own, with the archive's marks: MANIFEST, the SHA-256
# of each file, and RELEASE or SNAPSHOT, the version and date. CPack then
# packs that directory, never walking the source tree and whatever else
# lies in it. A build of the unpacked archive reads the marks (see
# release/version.cmake).
#
# From CPack: CPACK_INSTALLED_DIRECTORIES (for the source archive only),
# CPACK_LISTEN_ADDRESS_GIT, CPACK_LISTEN_ADDRESS_DATE_COMMAND, CPACK_LISTEN_ADDRESS_SOURCE_DIR,
# CPACK_LISTEN_ADDRESS_BINARY_DIR, CPACK_LISTEN_ADDRESS_SOURCES,
# CPACK_LISTEN_ADDRESS_STAGE, CPACK_LISTEN_ADDRESS_VERSION,
# CPACK_LISTEN_ADDRESS_RELEASE and CPACK_LISTEN_ADDRESS_DATE.

set(source "${CPACK_LISTEN_ADDRESS_SOURCE_DIR}")
set(GIT "${CPACK_LISTEN_ADDRESS_GIT}")  # the git that configure used, or none
set(DATE_COMMAND "${CPACK_LISTEN_ADDRESS_DATE_COMMAND}")
include("${source}/release/version.cmake")
listen_address_release("${source}/CHANGELOG.md" release releaseDate)
set(build "${CPACK_LISTEN_ADDRESS_BINARY_DIR}")
listen_address_version("${source}" "${build}" ${release} ${releaseDate} version date sources)
if(NOT version STREQUAL CPACK_LISTEN_ADDRESS_VERSION)
  # Every source file, the commit and the index are configure's
  # dependencies, so a build settles the version again.
  message(FATAL_ERROR "the source tree has changed since the build tree was configured as "
                      "${CPACK_LISTEN_ADDRESS_VERSION}, and is now ${version}: build it again "
                      "(cmake --build \"${build}\") before packing")
endif()
if(NOT sources STREQUAL CPACK_LISTEN_ADDRESS_SOURCES)
  # A file added or removed where git does not track the files is nobody's
  # dependency: only configure lists the files again.
  set(added ${sources})
  list(REMOVE_ITEM added ${CPACK_LISTEN_ADDRESS_SOURCES})
  set(removed ${CPACK_LISTEN_ADDRESS_SOURCES})
  list(REMOVE_ITEM removed ${sources})
  list(JOIN added ", " added)
  list(JOIN removed ", " removed)
  message(FATAL_ERROR "the source tree has changed since the build tree was configured "
                      "(added: ${added}; removed: ${removed}): configure it again "
                      "(cmake -S \"${source}\" -B \"${build}\") before packing")
endif()
if(NOT CPACK_INSTALLED_DIRECTORIES)
  return()  # the binary archive, of an install
endif()

set(stage "${CPACK_LISTEN_ADDRESS_STAGE}")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")
set(manifest "")
foreach(file IN LISTS CPACK_LISTEN_ADDRESS_SOURCES)
  set(from "${CPACK_LISTEN_ADDRESS_SOURCE_DIR}/${file}")
  if(NOT EXISTS "${from}")
    continue()  # deleted, and so already in a -dirty version
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  file(COPY "${from}" DESTINATION "${stage}/${dir}")
  file(SHA256 "${from}" sum)
  string(APPEND manifest "${sum}  ${file}\n")
endforeach()
file(WRITE "${stage}/MANIFEST" "${manifest}")
listen_address_mark(${CPACK_LISTEN_ADDRESS_VERSION} mark)
file(WRITE "${stage}/${mark}" "${CPACK_LISTEN_ADDRESS_VERSION} ${CPACK_LISTEN_ADDRESS_DATE}\n")
set(CPACK_INSTALLED_DIRECTORIES "${stage};/")
