# SPDX-License-Identifier: MIT
#
# Builds the executable again from the same source in build directories at
# other paths, and requires the same bytes as the reference build. To show
# that the comparison sees a path that leaks into a binary, two builds with
# debug information (which names the directory it was compiled in) must
# differ.
#
# Inputs: SOURCE_DIR, WORK_DIR, REFERENCE, BUILD_TYPE, CXX_COMPILER, and the
# reference build's flags: CXX_FLAGS, CXX_FLAGS_CONFIG (those of BUILD_TYPE),
# LINKER_FLAGS and LINKER_FLAGS_CONFIG.

string(TOUPPER "${BUILD_TYPE}" config)

function(build_copy dir flags out)
  file(REMOVE_RECURSE "${dir}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${dir}"
            -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
            -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            "-DCMAKE_CXX_FLAGS=${flags}"
            "-DCMAKE_CXX_FLAGS_${config}=${CXX_FLAGS_CONFIG}"
            "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
            "-DCMAKE_EXE_LINKER_FLAGS_${config}=${LINKER_FLAGS_CONFIG}"
            -DBUILD_TESTING=OFF
    OUTPUT_QUIET RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${dir}" --target listen-address
                    OUTPUT_QUIET RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "build in ${dir} failed")
  endif()
  file(SHA256 "${dir}/listen-address" digest)
  set(${out} "${digest}" PARENT_SCOPE)
endfunction()

file(SHA256 "${REFERENCE}" reference)
build_copy("${WORK_DIR}/elsewhere" "${CXX_FLAGS}" again)
if(NOT again STREQUAL reference)
  message(FATAL_ERROR "a build in another directory differs from ${REFERENCE}")
endif()

build_copy("${WORK_DIR}/debug-a" "${CXX_FLAGS} -g" debugA)
build_copy("${WORK_DIR}/debug-bb" "${CXX_FLAGS} -g" debugB)
if(debugA STREQUAL debugB)
  message(FATAL_ERROR "the comparison missed the build directory recorded in debug information")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "identical to the reference: ${reference}")
