# SPDX-License-Identifier: MIT
#
# A test that fails, saying why: it stands in for a suite that this build
# tree cannot run, so that ctest never reports success having run nothing.
#
# Input: REASON_FILE, which sets REASON.
include("${REASON_FILE}")
message(FATAL_ERROR "${REASON}")
