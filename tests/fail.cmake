# SPDX-License-Identifier: MIT
#
# A test that fails, saying why: it stands in for a suite that this build
# tree cannot run, so that ctest never reports success having run nothing.
#
# Input: REASON_FILE, which holds the reason.
file(READ "${REASON_FILE}" reason)
string(STRIP "${reason}" reason)
message(FATAL_ERROR "${reason}")
