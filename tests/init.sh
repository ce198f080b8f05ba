# SPDX-License-Identifier: MIT
# shellcheck shell=sh
#
# What the scenarios share, as coreutils' init.sh is for its tests. A
# scenario is a script that a row runs in its own directory: it sources
# this, takes its steps there and prints a transcript, a line a step, which
# the row states as its output. A step that fails ends it, with what the
# step printed on the standard error.
#
#   quietly COMMAND...         runs COMMAND, showing what it printed only
#                              where it fails
#   tree SOURCE DIR [ARG...]   configures the sources at SOURCE in DIR, without
#                              tests, with the trees' settings (cmake -C)
#                              and then ARGs, which may override them
#
# and the readers of tests/readers.sh.
set -eu
# shellcheck disable=SC1091 # linted on its own
. "$LISTEN_ADDRESS_SOURCE/tests/readers.sh"

quietly() {
  log=$(mktemp)
  status=0
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" != 0 ]; then
    { echo "failed with $status: $*" && cat "$log"; } >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}

tree() {
  source=$1
  dir=$2
  shift 2
  quietly cmake -C "$LISTEN_ADDRESS_TREES_INIT" -S "$source" -B "$dir" -D BUILD_TESTING=OFF "$@"
}
