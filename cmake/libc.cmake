# SPDX-License-Identifier: MIT
#
# Included by CMakeLists.txt: sets LISTEN_ADDRESS_LIBC to the C library
# that a shipped executable is linked with, and, for musl, muslCompile,
# muslLinkFirst and muslLinkLast, which listen_address_ship() gives the
# compiler and the linker.

# The C library that a shipped executable is linked with: musl, where
# Debian's musl-dev is installed, whose static start-up runs a seventeenth
# of glibc's instructions (bench/README.md), or else glibc. The sanitizers
# need glibc.
set(musl /usr/lib/x86_64-linux-musl)
set(muslHeaders /usr/include/x86_64-linux-musl)
set(libc glibc)
if(EXISTS ${musl}/libc.a AND EXISTS ${musl}/rcrt1.o AND EXISTS ${muslHeaders}/stdio.h)
  set(libc musl)
endif()
# -D LISTEN_ADDRESS_LIBC=musl or glibc chooses; otherwise each configure
# chooses afresh, so that installing musl-dev later takes effect.
if(LISTEN_ADDRESS_SANITIZE)
  set(LISTEN_ADDRESS_LIBC glibc)
elseif(NOT LISTEN_ADDRESS_LIBC)
  set(LISTEN_ADDRESS_LIBC ${libc})
  if(libc STREQUAL "glibc")
    message(STATUS "musl-dev is not installed (Debian: musl-dev), so the executable is linked "
                   "with glibc, whose start-up takes several times as long (bench/README.md)")
  endif()
elseif(LISTEN_ADDRESS_LIBC STREQUAL "musl" AND libc STREQUAL "glibc")
  message(FATAL_ERROR "LISTEN_ADDRESS_LIBC=musl, but musl-dev is not installed (Debian: musl-dev)")
endif()
if(LISTEN_ADDRESS_LIBC STREQUAL "musl")
  # libstdc++'s headers (string_view, array, span, algorithm: the program
  # uses only those that need no library) come before musl's, and GCC's
  # own last, as the compiler would order them; CMake leaves the compiler's
  # implicit directories out of -isystem, so they are given as options.
  set(muslCompile -nostdinc)
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    if(dir MATCHES "/c\\+\\+/")
      list(APPEND muslCompile "SHELL:-isystem ${dir}")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                  OUTPUT_VARIABLE gccHeaders OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  # libstdc++ was configured for glibc, and its headers test glibc's
  # version with __GLIBC_PREREQ, which musl has no need of.
  list(APPEND muslCompile "SHELL:-isystem ${muslHeaders}" "SHELL:-isystem ${gccHeaders}"
       "SHELL:-D'__GLIBC_PREREQ(major,minor)=0'")
  # The start files and libraries in the order that the driver would
  # give them, with nothing of glibc's: musl's, and GCC's own.
  foreach(file crtbeginS.o crtendS.o libgcc.a)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=${file}
                    OUTPUT_VARIABLE ${file} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  set(muslLinkFirst -nostdlib ${musl}/rcrt1.o ${musl}/crti.o ${crtbeginS.o})
  set(muslLinkLast ${musl}/libc.a ${libgcc.a} ${crtendS.o} ${musl}/crtn.o)
elseif(NOT LISTEN_ADDRESS_LIBC STREQUAL "glibc")
  message(FATAL_ERROR "LISTEN_ADDRESS_LIBC is musl or glibc, not ${LISTEN_ADDRESS_LIBC}")
endif()
