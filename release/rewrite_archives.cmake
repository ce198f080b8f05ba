# SPDX-License-Identifier: MIT
#
# CPack post-build script: writes each archive again from CPack's staging
# tree, the same bytes whoever builds it, wherever and whenever. Entries are
# in name order, owned by 0/0 with no user names, with modes 644 or 755 and
# one time stamp: SOURCE_DATE_EPOCH if the caller sets it, or else midnight
# UTC of the release date, which no time zone moves. CPack alone can fix
# none of this. What the source archive holds is decided before, by
# release/stage_sources.cmake.
#
# From CPack: CPACK_PACKAGE_FILES, CPACK_TOPLEVEL_DIRECTORY,
# CPACK_PACKAGE_FILE_NAME, CPACK_LISTEN_ADDRESS_DATE, CPACK_LISTEN_ADDRESS_TAR
# and CPACK_LISTEN_ADDRESS_GZIP.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(mtime "@$ENV{SOURCE_DATE_EPOCH}")
else()
  set(mtime "${CPACK_LISTEN_ADDRESS_DATE} 00:00:00 UTC")
endif()

set(top "${CPACK_PACKAGE_FILE_NAME}")
set(staged "${CPACK_TOPLEVEL_DIRECTORY}/${top}")
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}"
     "${staged}/*")
list(APPEND entries "${top}")
# A directory sorts before what it holds, so tar creates it first.
list(SORT entries)
list(JOIN entries "\n" listing)
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/entries" "${listing}\n")

foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND "${CPACK_LISTEN_ADDRESS_TAR}" --create --file=- --format=gnu --no-recursion --verbatim-files-from
            --files-from=entries --owner=0 --group=0 --numeric-owner
            --mode=u=rwX,go=rX "--mtime=${mtime}"
    COMMAND "${CPACK_LISTEN_ADDRESS_GZIP}" -9 --no-name
    WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}"
    OUTPUT_FILE "${archive}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
