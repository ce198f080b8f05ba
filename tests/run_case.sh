#!/bin/sh
# SPDX-License-Identifier: MIT
#
# run_case.sh TABLE NAME      runs the case NAME of TABLE
# run_case.sh TABLE --list    prints each case as NAME LABEL FLAGS
# run_case.sh TABLE --quotes  prints each phrase of the manual page that a case quotes
# run_case.sh TABLE --skips   prints each case that would skip here, and why
# run_case.sh TABLE --lacks   prints each case that would skip here for want
#                             of a tool, root or a library, and which
#
# A table is sh that calls, for each case:
#
#   testcmd NAME COMMAND OUT ERR STATUS
#
# COMMAND is run by sh in an empty directory of its own, which is also its
# HOME, with standard input from /dev/null, no core dumps, and none of the
# caller's settings that would change what a tool does: git's
# configuration, CC, CXX and the flags, CMake's build type and generator,
# SOURCE_DATE_EPOCH. It must write exactly OUT and ERR (each as printf %b
# reads it: \n is a newline, \\ a backslash) and end with STATUS, as the
# shell shows it (141 for a death by SIGPIPE). Before a case, these say
# what is true of it alone, but label, which holds for all that follow:
#
#   label L          its label
#   quote PHRASE     a phrase of the manual page that it proves
#   needs WHAT...    the commands it runs from PATH, root, a git
#                    repository (the source tree is one), a pid-namespace
#                    or a mount-namespace that unshare makes here,
#                    libseccomp, which arrange needs for its filters,
#                    googletest, which the units need, or every-tool of
#                    tests/tools: where one is
#                    missing, the case prints "SKIPPED: needs ..." and
#                    exits 77, which ctest takes as a skip
#   static_only      only the static executable can pass it
#   only LIBC        only the executable on that C library (musl or
#                    glibc) can pass it, as where their texts differ
#   slow             it builds trees of its own, and has longer to run
#   makes F, uses F  it makes what the cases that use F read; a case that
#                    uses F needs what its maker needs, and skips with it
#   cleans F         it removes that once they have run, so that no case
#                    reads what an earlier run made; it needs what the
#                    maker needs too
#   fails            a control: the runner must report it failed
#
# FLAGS, in --list, are those of the last four, joined by commas, or -.
# A table that calls anything else, or a row of another width, is refused.
#
# By hand, from any directory: the source tree is the one this file is in,
# and a row that reads the build needs the variables that ctest gives it
# (ctest --test-dir build -R NAME -V shows them).
set -u
table=$1
mode=$2
# . looks a name without a slash up on PATH.
case $table in */*) ;; *) table=./$table ;; esac
here=.
case $0 in */*) here=${0%/*} ;; esac
: "${LISTEN_ADDRESS_SOURCE:=$(cd "$here/.." && pwd)}"
# What the build tells a row, which ctest gives; by hand, none of it but
# what a row that reads the build needs (ctest -V shows it).
: "${LISTEN_ADDRESS_VERSION=}" "${LISTEN_ADDRESS_DATE=}" "${LISTEN_ADDRESS_SECCOMP=0}" \
  "${LISTEN_ADDRESS_GOOGLETEST=0}"

label=none
name=
quotes=
needs=
flags=
made=
label() { label=$1; }
quote() { quotes="$quotes$1
"; }
needs() { needs="$needs $*"; }
flag() { flags="${flags:+$flags,}$1"; }
static_only() { flag static; }
only() {
  case $1 in
    musl | glibc) flag "libc=$1" ;;
    *) refuse "only $1: not a C library, musl or glibc" ;;
  esac
}
slow() { flag slow; }
makes() { flag "makes=$1"; made=$1; }
uses() { flag "uses=$1"; maker_needs "$1"; }
cleans() { flag "cleans=$1"; maker_needs "$1"; }
fails() { flag fails; }

# A table that cannot be read as it means stops every mode.
refuse() {
  if [ -n "$name" ]; then
    where=$name
  elif [ -n "$last" ]; then
    where="the row after $last"
  else
    where="the first row"
  fi
  echo "$table: $where: $1" >&2
  exit 1
}

# The variable that holds the needs of what makes the fixture F.
fixture_var() { printf 'fixture_%s' "$1" | tr -c 'a-zA-Z0-9_' _; }

# The needs of what makes the fixture F, which its users and cleaner take.
maker_needs() {
  maker=
  eval "maker=\${$(fixture_var "$1")-none}"
  [ "$maker" != none ] || refuse "uses or cleans $1, which no row above makes"
  needs="$needs $maker"
}

# Whether what a need names can be made here: the first line of the error
# where it cannot.
cannot() {
  said=$("$@" 2>&1 >/dev/null) && return 1
  printf '%s' "$said" | sed -n 1p
}

# Sets missing to every need of the case that is not here, as a skip names
# them, or to nothing; and lacking to those of them that are a tool, root or
# a library, which an install as root could give.
missing_needs() {
  missing=
  lacking=
  for need in $needs; do
    what=
    lacks=1
    case $need in
      root) [ "$(id -u)" = 0 ] || what="root" ;;
      every-tool)
        packages=$(sh "$LISTEN_ADDRESS_SOURCE/tests/tools" --missing)
        [ -z "$packages" ] || what="every tool of tests/tools (Debian: $packages)" ;;
      repository)
        lacks=
        if [ ! -e "$LISTEN_ADDRESS_SOURCE/.git" ]; then
          what="a git repository, which the source tree is not"
        elif command -v git >/dev/null && error=$(cannot git -C "$LISTEN_ADDRESS_SOURCE" rev-parse --git-dir); then
          what="a git repository that git can read here ($error)"
        fi ;;
      pid-namespace | mount-namespace)
        lacks=
        kind=${need%-namespace}
        if command -v unshare >/dev/null && error=$(cannot unshare "--$kind" --fork true); then
          what="a $kind namespace, which unshare cannot make here ($error)"
        fi ;;
      libseccomp) [ "$LISTEN_ADDRESS_SECCOMP" = 1 ] ||
                    what="libseccomp, found by the build (Debian: libseccomp-dev)" ;;
      googletest) [ "$LISTEN_ADDRESS_GOOGLETEST" = 1 ] ||
                    what="GoogleTest, found by the build (Debian: libgtest-dev)" ;;
      *)
        if command -v "$need" >/dev/null; then
          lacks=
          [ "$need" != chroot ] || ! error=$(cannot chroot / true) ||
            what="a chroot, which chroot cannot make here ($error)"
        elif [ -x "/usr/sbin/$need" ] || [ -x "/sbin/$need" ]; then
          lacks=  # root's PATH has it
          what="$need on PATH, which lacks the sbin directory that holds it"
        else
          what="$need (Debian: $(sh "$LISTEN_ADDRESS_SOURCE/tests/tools" "$need"))"
        fi ;;
    esac
    case ", $missing, " in
      *", $what, "*) ;;
      *)
        [ -z "$what" ] || missing="${missing:+$missing, }$what"
        [ -z "$what" ] || [ -z "$lacks" ] || lacking="${lacking:+$lacking, }$what" ;;
    esac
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

last=
testcmd() {
  name=${1-}
  [ $# -eq 5 ] || refuse "$# fields, where a row has 5: NAME COMMAND OUT ERR STATUS"
  if [ -n "$made" ]; then
    eval "$(fixture_var "$made")=\"\$needs\""
  fi
  case $mode in
    --list)
      tools="$tools $needs"
      printf '%s %s %s\n' "$name" "$label" "${flags:--}" ;;
    --quotes) printf '%s' "$quotes" ;;
    --skips)
      missing_needs
      [ -z "$missing" ] || printf '%s: needs %s\n' "$name" "$missing" ;;
    --lacks)
      missing_needs
      [ -z "$lacking" ] || printf '%s: needs %s\n' "$name" "$lacking" ;;
    "$name") check_needs; run "$@" ;;  # run exits
  esac
  last=$name
  name=
  quotes=
  needs=
  flags=
  made=
}

# Reports one of the row's texts that differs from what it wants, as diff -u
# does, so that a line feed missing or added shows.
differs() {
  printf '%b' "$3" >"$scratch/wanted"
  cmp -s "$scratch/wanted" "$2" && return 1
  echo "$1, as wanted (-) and as written (+):"
  diff -u "$scratch/wanted" "$2" | sed 1,2d
}

run() {
  # The row's directory holds nothing but what its command makes; what the
  # runner keeps lies beside it.
  scratch=$(mktemp -d) || exit 1
  trap 'rm -rf "$scratch"' EXIT
  work=$scratch/row
  mkdir "$work" || exit 1
  # shellcheck disable=SC3045 # dash, the sh here, has ulimit -c
  ulimit -c 0
  (cd "$work" && HOME=$work && export HOME && eval "$2") </dev/null >"$scratch/out" 2>"$scratch/err"
  status=$?
  failed=0
  differs 'standard output' "$scratch/out" "$3" && failed=1
  differs 'standard error' "$scratch/err" "$4" && failed=1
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
# None of the caller's settings reach a row: git reads no configuration but
# the repository's, and a tree that a row configures takes its compilers,
# flags and build type from this build alone.
exported=$(export -p)
while read -r line; do
  case $line in
    "export GIT_"*=* | "declare -x GIT_"*=*) var=${line#* GIT_}; unset "GIT_${var%%=*}" ;;
  esac
done <<END
$exported
END
GIT_CONFIG_GLOBAL=/dev/null
GIT_CONFIG_NOSYSTEM=1
export GIT_CONFIG_GLOBAL GIT_CONFIG_NOSYSTEM
unset CC CXX CPPFLAGS CFLAGS CXXFLAGS LDFLAGS CMAKE_BUILD_TYPE CMAKE_GENERATOR \
  CMAKE_CONFIGURATION_TYPES CMAKE_TOOLCHAIN_FILE SOURCE_DATE_EPOCH
# LeakSanitizer, in a sanitized build, cannot work under ptrace, which
# strace is.
if [ -n "${ASAN_OPTIONS+set}" ]; then
  ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0
  export ASAN_OPTIONS
fi

# What the rows read the tools' output with.
# shellcheck disable=SC1091 # linted on its own
. "$here/readers.sh"
tools=
# Reading the table, anything it calls that fails, such as a misspelt
# word, stops it; a row runs with no such setting.
case $mode in
  --list | --quotes | --skips | --lacks) set -e ;;
esac
# shellcheck disable=SC1090 # the table is the caller's
. "$table"
set +e
case $mode in
  --list)
    # A need that names no tool of tests/tools fails here, at configure;
    # all of them in one pass.
    # shellcheck disable=SC2086 # one word for each need
    tools=$(printf '%s\n' $tools | grep -vxE 'root|repository|(pid|mount)-namespace|libseccomp|googletest|every-tool' | sort -u)
    # shellcheck disable=SC2086 # one word for each tool
    [ -z "$tools" ] || sh "$LISTEN_ADDRESS_SOURCE/tests/tools" $tools >/dev/null || exit 1 ;;
  --quotes | --skips | --lacks) ;;
  *) echo "run_case.sh: no case named $mode in $table" >&2; exit 1 ;;
esac
