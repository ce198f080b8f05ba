# Installs the build with --strip, under a prefix and under DESTDIR, and
# checks what lands where: the executable, stripped and working, and the
# manual page.
#
# Inputs: BUILD_DIR, WORK_DIR, READELF.

file(REMOVE_RECURSE "${WORK_DIR}")

function(check_installed bin man)
  if(NOT EXISTS "${bin}" OR NOT EXISTS "${man}")
    message(FATAL_ERROR "missing after install: ${bin} or ${man}")
  endif()
  execute_process(COMMAND "${bin}" OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "tcp\n:80\n")
    message(FATAL_ERROR "${bin} printed '${out}' with status ${status}")
  endif()
  execute_process(COMMAND "${READELF}" -S -W "${bin}" OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.symtab")
    message(FATAL_ERROR "${bin} still has its symbol table: not stripped")
  endif()
endfunction()

execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix" --strip
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
check_installed("${WORK_DIR}/prefix/bin/listen-address"
                "${WORK_DIR}/prefix/share/man/man1/listen-address.1")

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${WORK_DIR}/stage"
          "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr/local --strip
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
check_installed("${WORK_DIR}/stage/usr/local/bin/listen-address"
                "${WORK_DIR}/stage/usr/local/share/man/man1/listen-address.1")

file(REMOVE_RECURSE "${WORK_DIR}")
