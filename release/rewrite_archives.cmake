# SPDX-License-Identifier: MIT
#
# CPack post-build script: writes each archive again from CPack's staging
# tree, the same bytes whoever builds it, wherever and whenever. Entries are
# in name order, owned by 0/0 with no user names, with modes 644 or 755 and
# one time stamp: SOURCE_DATE_EPOCH if the caller sets it, or else midnight
# UTC of the release date. The source archive holds exactly the files that
# git tracks, where git can tell; CPack alone can fix none of this.
#
# From CPack: CPACK_PACKAGE_FILES, CPACK_TOPLEVEL_DIRECTORY,
# CPACK_PACKAGE_FILE_NAME, CPACK_INSTALLED_DIRECTORIES (for the source
# archive only), CPACK_LISTEN_ADDRESS_SOURCE_DIR, CPACK_LISTEN_ADDRESS_DATE,
# CPACK_LISTEN_ADDRESS_VERSION and CPACK_LISTEN_ADDRESS_RELEASE.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(mtime "@$ENV{SOURCE_DATE_EPOCH}")
else()
  set(mtime "${CPACK_LISTEN_ADDRESS_DATE} 00:00:00 UTC")
endif()

set(top "${CPACK_PACKAGE_FILE_NAME}")
set(staged "${CPACK_TOPLEVEL_DIRECTORY}/${top}")

find_program(GIT git)
if(CPACK_INSTALLED_DIRECTORIES AND GIT
   AND EXISTS "${CPACK_LISTEN_ADDRESS_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" -c core.quotePath=false ls-files
                  WORKING_DIRECTORY "${CPACK_LISTEN_ADDRESS_SOURCE_DIR}"
                  OUTPUT_VARIABLE tracked COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "\n$" "" tracked "${tracked}")
  string(REPLACE "\n" ";" tracked "${tracked}")
  set(entries "")
  foreach(file IN LISTS tracked)
    if(NOT EXISTS "${staged}/${file}")
      message(FATAL_ERROR "tracked but not staged for the source archive: ${file}")
    endif()
    # The file, and each directory above it.
    set(path "${file}")
    while(NOT path STREQUAL "")
      list(APPEND entries "${top}/${path}")
      get_filename_component(path "${path}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES entries)
  # A snapshot's source archive keeps its name and date without git.
  if(NOT CPACK_LISTEN_ADDRESS_VERSION STREQUAL CPACK_LISTEN_ADDRESS_RELEASE)
    file(WRITE "${staged}/SNAPSHOT" "${CPACK_LISTEN_ADDRESS_VERSION} ${CPACK_LISTEN_ADDRESS_DATE}\n")
    list(APPEND entries "${top}/SNAPSHOT")
  endif()
else()
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}"
       "${staged}/*")
endif()
list(APPEND entries "${top}")
# A directory sorts before what it holds, so tar creates it first.
list(SORT entries)
list(JOIN entries "\n" listing)
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/entries" "${listing}\n")

foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND tar --create --file=- --format=gnu --no-recursion --verbatim-files-from
            --files-from=entries --owner=0 --group=0 --numeric-owner
            --mode=u=rwX,go=rX "--mtime=${mtime}"
    COMMAND gzip -9 --no-name
    WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}"
    OUTPUT_FILE "${archive}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
