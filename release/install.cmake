# SPDX-License-Identifier: MIT
#
# Included by CMakeLists.txt once the program is defined: the manual page
# and the README as installed, the install rules, uninstall, and the
# release archives' targets.

# The manual page carries the version and the release date.
configure_file(listen-address.1.in listen-address.1 @ONLY)

# The README as installed: the part for users, less what only makes sense in
# a source tree, which follows the line that the marker below stands on.
file(READ README.md readme)
string(FIND "${readme}" "<!-- source tree only -->" cut)
if(cut EQUAL -1)
  message(FATAL_ERROR "README.md has no \"<!-- source tree only -->\" line")
endif()
string(SUBSTRING "${readme}" 0 ${cut} readme)
string(REGEX REPLACE "\n+$" "\n" readme "${readme}")
file(CONFIGURE OUTPUT doc/README.md CONTENT "${readme}" @ONLY)

# Every file is installed as one component, the one the release archive
# packs: an install of it records its files in install_manifest_program.txt,
# and leaves the manifest of a plain install alone.
install(TARGETS listen-address RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${PROJECT_BINARY_DIR}/listen-address.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT program)
install(FILES LICENSE ${PROJECT_BINARY_DIR}/doc/README.md CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)

# Removes an install under the prefix named, and DESTDIR: exactly the
# files above, if they are this build's, and the doc directory once empty.
configure_file(release/uninstall.cmake.in uninstall.cmake @ONLY)

# The release archives, each with its SHA-256 beside it: package, of what
# install puts in place, stripped, and an SPDX document of what the link
# took into the program (release/sbom.cmake); package_source, of the
# sources.
# A build tree that CPack packed before has its configuration files, which
# would reserve these two names.
file(REMOVE ${PROJECT_BINARY_DIR}/CPackConfig.cmake ${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake)
foreach(kind binary source)
  set(target package_${kind})
  if(kind STREQUAL "binary")
    set(target package)
  endif()
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} -D KIND=${kind} -D SOURCE_DIR=${PROJECT_SOURCE_DIR}
            -D BUILD_DIR=${PROJECT_BINARY_DIR} -D VERSION=${LISTEN_ADDRESS_VERSION}
            -D DATE=${LISTEN_ADDRESS_DATE} -D GIT=${GIT} -D MAP=$<TARGET_FILE:listen-address>.map
            -D BINDIR=${CMAKE_INSTALL_BINDIR} -D DOCDIR=${CMAKE_INSTALL_DOCDIR}
            -P ${PROJECT_SOURCE_DIR}/release/dist.cmake
    VERBATIM)
endforeach()
add_dependencies(package listen-address)
