#!/bin/sh
# SPDX-License-Identifier: MIT
#
# run_case.sh TABLE NAME   runs the case NAME of TABLE
# run_case.sh TABLE --list    prints each case as LABEL STATIC NAME
# run_case.sh TABLE --quotes  prints each phrase of the manual page that a case quotes
#
# A table is sh that calls, for each case:
#
#   testcmd NAME COMMAND OUT ERR STATUS
#
# COMMAND is run by sh in an empty directory of its own, with standard
# input from /dev/null and no core dumps; it must write exactly OUT and ERR
# (each as printf %b reads it: \n is a newline, \\ a backslash) and end
# with STATUS, as the shell shows it (141 for a death by SIGPIPE). Before a
# case, "label L" sets its label (for all that follow), "quote PHRASE"
# names a phrase of the page that it proves, and "static_only" says that
# only the static executable can pass it.
#
# A case that needs a missing tool or a right (see skip below) prints one
# line saying what and exits 77, which ctest takes as a skip; anything else
# that goes wrong fails.
set -u
table=$1
mode=$2

label=none
static=0
quotes=
label() { label=$1; }
static_only() { static=1; }
quote() { quotes="$quotes$1
"; }

# skip WHAT: ends the case as skipped, saying what it needs.
skip() {
  printf 'SKIPPED: needs %s\n' "$1" >"${LISTEN_ADDRESS_SKIP:-/dev/stderr}"
  exit 77
}

needs_root() {
  [ "$(id -u)" = 0 ] || skip "root, to $1"
}

# The trace, in the file trace that strace -o wrote, as one line for each
# call: the write requests with the bytes they took of those asked for,
# the sleeps and waits with their timeouts, and every other call as
# strace has it; each with its result, the error's name for a failure.
# Returns STATUS, the traced command's, so that a case can end with it.
calls() {
  awk '
    # The first timeout or timespec of t, as a length, or "none" for NULL.
    function length_of(t,   s, ns) {
      if (t !~ /{/) return "none"
      sub(/^[^{]*{/, "", t); sub(/}.*/, "", t)
      s = t; sub(/^tv_sec=/, "", s); sub(/,.*/, "", s)
      ns = t; sub(/.*tv_[nu]sec=/, "", ns)
      if (t ~ /tv_usec=/) ns *= 1000
      return sprintf("%g ms", (s * 1e9 + ns) / 1e6)
    }
    /^[0-9]* *(\+\+\+|---)/ { next }
    {
      line = $0; sub(/^[0-9]+ +/, "", line)
      # The result follows the last ") = ", which strace pads with spaces.
      off = 0; start = 0
      while (match(substr(line, off + 1), /\) *= /)) { start = off + RSTART; off += RSTART + RLENGTH - 1 }
      name = line; sub(/\(.*/, "", name)
      args = substr(line, length(name) + 2, start - length(name) - 2)
      rest = substr(line, off + 1)
      split(rest, word, " ")
      r = word[1] == "-1" ? word[2] : word[1]
      if (name == "writev") {
        fd = args; sub(/,.*/, "", fd)
        asked = 0; iov = args
        while (match(iov, /iov_len=[0-9]+/)) { asked += substr(iov, RSTART + 8, RLENGTH - 8); iov = substr(iov, RSTART + RLENGTH) }
        print "writev " fd ": " r (r ~ /^[0-9]+$/ ? " of " asked : "")
      } else if (name ~ /nanosleep$/) {
        print "sleep " length_of(args) ": " r
      } else if (name == "pselect6" || name == "select") {
        split(args, a, ", ")
        fds = a[3]; gsub(/[][]/, "", fds)
        t = args; for (i = 0; i < 4; i++) sub(/^[^,]*, /, "", t)
        if (a[1] == "0") print "sleep " length_of(t) " in select: " r
        else print "select " fds ", timeout " length_of(t) ": " r
      } else print name "(" args "): " r
    }' trace
  return "${1:-0}"
}

# The trace of a writer refused for good, in the file trace, as one line for
# each descriptor written: its tries, and the pauses between them in ms
# (a run of one pause written N times as PAUSExN), and what they add up to.
# Returns STATUS, as calls does.
pauses() {
  calls | awk '
    function flush(   i, out, run, n) {
      if (!(fd in tries)) return
      out = ""; n = split(gaps[fd], g, " ")
      for (i = 1; i <= n; i += run) {
        for (run = 1; i + run <= n && g[i + run] == g[i]; run++) {}
        out = out " " g[i] (run > 1 ? "x" run : "")
      }
      if (gap > 0) out = out " then " gap
      printf "fd %s: %d tries, pauses%s ms, %.3f s in all\n", fd, tries[fd], out, total[fd] / 1000
    }
    $1 == "writev" {
      f = $2; sub(/:/, "", f)
      if (f != fd) { flush(); delete tries; fd = f; gap = 0 }
      if (tries[fd]++ > 0) { gaps[fd] = gaps[fd] " " gap; total[fd] += gap }
      gap = 0
    }
    $1 == "sleep" && $NF == "0" { gap += $2 }
    END { flush() }'
  return "${1:-0}"
}

testcmd() {
  name=$1
  case $mode in
    --list) printf '%s %s %s\n' "$label" "$static" "$name" ;;
    --quotes) printf '%s' "$quotes" ;;
    "$name") run "$@"; exit ;;
  esac
  static=0
  quotes=
}

run() {
  work=$(mktemp -d) || exit 1
  trap 'rm -rf "$work"' EXIT
  LISTEN_ADDRESS_SKIP=$work/.skip
  export LISTEN_ADDRESS_SKIP
  ulimit -c 0
  (cd "$work" && eval "$2") </dev/null >"$work/.out" 2>"$work/.err"
  status=$?
  if [ -s "$work/.skip" ]; then
    cat "$work/.skip"
    exit 77
  fi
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

. "$table"
case $mode in
  --list | --quotes) ;;
  *) echo "run_case.sh: no case named $mode in $table" >&2; exit 1 ;;
esac
