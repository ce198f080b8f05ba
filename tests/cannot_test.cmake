# SPDX-License-Identifier: MIT
#
# A build tree that cannot run the suite, configured with BUILD_TESTING=OFF
# or without GoogleTest, fails ctest with its one test, which says why and
# what to do, every word of it.
#
# Inputs: SOURCE_DIR, WORK_DIR, CXX_COMPILER.

include("${CMAKE_CURRENT_LIST_DIR}/run.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")

function(expect_said name said)
  set(tree "${WORK_DIR}/${name}")
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${tree}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      ${ARGN})
  capture(ctest COMMAND ctest --test-dir "${tree}" --output-on-failure)
  string(FIND "${ctest_said}" "${said}" at)
  if(ctest_status EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "ctest in a tree configured with ${ARGN} did not fail saying "
                        "\"${said}\":\n${ctest_out}${ctest_err}")
  endif()
endfunction()

expect_said(off "this build tree was configured with BUILD_TESTING=OFF; configure it with -DBUILD_TESTING=ON to build and run the tests"
            -DBUILD_TESTING=OFF)
expect_said(no-googletest "GoogleTest was not found (Debian: libgtest-dev); install it and configure again"
            -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
file(REMOVE_RECURSE "${WORK_DIR}")
