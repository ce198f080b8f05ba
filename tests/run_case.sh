#!/bin/sh
# SPDX-License-Identifier: MIT
#
# run_case.sh TABLE NAME      runs the case NAME of TABLE
# run_case.sh TABLE --list    prints each case as NAME LABEL FLAGS
# run_case.sh TABLE --quotes  prints each phrase of the manual page that a case quotes
# run_case.sh TABLE --skips   prints each case that would skip here, and why
#
# A table is sh that calls, for each case:
#
#   testcmd NAME COMMAND OUT ERR STATUS
#
# COMMAND is run by sh in an empty directory of its own, with standard
# input from /dev/null and no core dumps; it must write exactly OUT and ERR
# (each as printf %b reads it: \n is a newline, \\ a backslash) and end
# with STATUS, as the shell shows it (141 for a death by SIGPIPE). Before a
# case, these say what is true of it alone, but label, which holds for all
# that follow:
#
#   label L          its label
#   quote PHRASE     a phrase of the manual page that it proves
#   needs WHAT...    the commands it runs from PATH, root, a git
#                    repository (the source tree is one), libseccomp,
#                    which arrange needs for its filters, or googletest,
#                    which the units need: where one is
#                    missing, the case prints "SKIPPED: needs ..." and
#                    exits 77, which ctest takes as a skip
#   static_only      only the static executable can pass it
#   only LIBC        only the executable on that C library (musl or
#                    glibc) can pass it, as where their texts differ
#   slow             it builds trees of its own, and has longer to run
#   makes F, uses F  it makes what the cases that use F read
#   cleans F         it removes that once they have run, so that no case
#                    reads what an earlier run made
#   fails            a control: the runner must report it failed
#
# FLAGS, in --list, are those of the last four, joined by commas, or -.
set -u
table=$1
mode=$2

label=none
quotes=
needs=
flags=
label() { label=$1; }
quote() { quotes="$quotes$1
"; }
needs() { needs="$needs $*"; }
flag() { flags="${flags:+$flags,}$1"; }
static_only() { flag static; }
only() { flag "libc=$1"; }
slow() { flag slow; }
makes() { flag "makes=$1"; }
uses() { flag "uses=$1"; }
cleans() { flag "cleans=$1"; }
fails() { flag fails; }

# Sets missing to every need of the case that is not here, as a skip names
# them, or to nothing.
missing_needs() {
  missing=
  for need in $needs; do
    what=
    case $need in
      root) [ "$(id -u)" = 0 ] || what="root" ;;
      repository) [ -e "$LISTEN_ADDRESS_SOURCE/.git" ] && command -v git >/dev/null ||
                    what="a git repository, which the source tree is not" ;;
      libseccomp) [ "$LISTEN_ADDRESS_SECCOMP" = 1 ] ||
                    what="libseccomp, found by the build (Debian: libseccomp-dev)" ;;
      googletest) [ "$LISTEN_ADDRESS_GOOGLETEST" = 1 ] ||
                    what="GoogleTest, found by the build (Debian: libgtest-dev)" ;;
      *) command -v "$need" >/dev/null ||
           what="$need (Debian: $(sh "$LISTEN_ADDRESS_SOURCE/tests/tools" "$need"))" ;;
    esac
    [ -z "$what" ] || missing="${missing:+$missing, }$what"
  done
}

# Ends the case as skipped where it needs what is not here.
check_needs() {
  missing_needs
  if [ -n "$missing" ]; then
    printf 'SKIPPED: needs %s\n' "$missing"
    exit 77
  fi
}

testcmd() {
  name=$1
  if [ $# -ne 5 ]; then
    echo "tests/cases.sh: ${name:-a row}: $# fields, where a row has 5: NAME COMMAND OUT ERR STATUS" >&2
    exit 1
  fi
  case $mode in
    --list)
      tools="$tools $needs"
      printf '%s %s %s\n' "$name" "$label" "${flags:--}" ;;
    --quotes) printf '%s' "$quotes" ;;
    --skips)
      missing_needs
      [ -z "$missing" ] || printf '%s: needs %s\n' "$name" "$missing" ;;
    "$name") check_needs; run "$@" ;;  # run exits
  esac
  quotes=
  needs=
  flags=
}

run() {
  work=$(mktemp -d) || exit 1
  trap 'rm -rf "$work"' EXIT
  # shellcheck disable=SC3045 # dash, the sh here, has ulimit -c
  ulimit -c 0
  (cd "$work" && eval "$2") </dev/null >"$work/.out" 2>"$work/.err"
  status=$?
  failed=0
  if [ "$(cat "$work/.out"; echo .)" != "$(printf '%b.' "$3")" ]; then
    printf 'standard output:\n%s\nwanted:\n%b\n' "$(cat "$work/.out")" "$3"
    failed=1
  fi
  if [ "$(cat "$work/.err"; echo .)" != "$(printf '%b.' "$4")" ]; then
    printf 'standard error:\n%s\nwanted:\n%b\n' "$(cat "$work/.err")" "$4"
    failed=1
  fi
  if [ "$status" != "$5" ]; then
    printf 'status %s, wanted %s\n' "$status" "$5"
    failed=1
  fi
  [ "$failed" = 0 ] || printf 'FAILED: %s\n' "$2"
  exit "$failed"
}

# The tools' messages as the rows have them.
LC_ALL=C
export LC_ALL
# LeakSanitizer, in a sanitized build, cannot work under ptrace, which
# strace is.
if [ -n "${ASAN_OPTIONS+set}" ]; then
  ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0
  export ASAN_OPTIONS
fi

# What the rows read the tools' output with.
# shellcheck disable=SC1091 # linted on its own
. "${0%/*}/readers.sh"
tools=
# shellcheck disable=SC1090 # the table is the caller's
. "$table"
case $mode in
  --list)
    # A need that names no tool of tests/tools fails here, at configure;
    # all of them in one pass.
    # shellcheck disable=SC2086 # one word for each need
    tools=$(printf '%s\n' $tools | grep -vxE 'root|repository|libseccomp|googletest' | sort -u)
    # shellcheck disable=SC2086 # one word for each tool
    [ -z "$tools" ] || sh "$LISTEN_ADDRESS_SOURCE/tests/tools" $tools >/dev/null || exit 1 ;;
  --quotes | --skips) ;;
  *) echo "run_case.sh: no case named $mode in $table" >&2; exit 1 ;;
esac
