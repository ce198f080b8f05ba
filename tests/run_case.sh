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
#                    repository (the source tree is one) or libseccomp,
#                    which arrange needs for its filters: where one is
#                    missing, the case prints "SKIPPED: needs ..." and
#                    exits 77, which ctest takes as a skip
#   static_only      only the static executable can pass it
#   only LIBC        only the executable on that C library (musl or
#                    glibc) can pass it, as where their texts differ
#   slow             it builds trees of its own, and has longer to run
#   makes F, uses F  it makes what the cases that use F read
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

# The trace, in the file trace that strace -o wrote, as one line for each
# call: the write requests with the bytes they took of those asked for,
# the sleeps and waits with their timeouts, and every other call as
# strace has it; each with its result, the error's name for a failure.
# Returns STATUS, the traced command's, so that a case can end with it.
# shellcheck disable=SC2120 # the rows, which shellcheck cannot see, pass it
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
  # shellcheck disable=SC2119 # the status is pauses' own, not calls'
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

# What readelf reads in the executable FILE (a path, or a name on PATH)
# of how it is linked and hardened: a line for each FACT asked, in order,
# of type, interpreter, libraries, relro, stack, relr, x86 and package.
elf() {
  file=$(command -v "$1") || file=$1
  shift
  readelf --wide --file-header --program-headers --dynamic --notes "$file" | awk -v facts="$*" '
    /^ *Type:/ { type = $2 }
    /Requesting program interpreter:/ { interp = $NF; sub(/]$/, "", interp) }
    /\(NEEDED\)/ { lib = lib " " substr($NF, 2, length($NF) - 2) }
    /\(FLAGS_1\).* PIE/ { pie = " PIE" }
    /\((FLAGS|FLAGS_1)\).* (BIND_)?NOW/ || /\(BIND_NOW\)/ { now = 1 }
    /^ *GNU_RELRO / { relro = 1 }
    /^ *GNU_STACK / { stack = $7 }
    /\(RELR\)/ { relr = 1 }
    /x86 feature:/ { x86 = $0; sub(/.*x86 feature: /, "", x86); sub(/, x86 .*/, "", x86) }
    /Packaging Metadata:/ { package = $0; sub(/.*Packaging Metadata: /, "", package) }
    END {
      n = split(facts, fact, " ")
      for (i = 1; i <= n; i++) {
        f = fact[i]
        if (f == "type") print "type: " type pie
        else if (f == "interpreter") print "interpreter: " (interp ? interp : "none")
        else if (f == "libraries") print "shared libraries:" (lib ? lib : " none")
        else if (f == "relro") print "relro: " (relro ? (now ? "full" : "partial") : "none")
        else if (f == "stack") print "stack: " stack
        else if (f == "relr") print "packed relative relocations: " (relr ? "yes" : "no")
        else if (f == "x86") print "x86 features: " (x86 ? x86 : "none")
        else if (f == "package") print "package note: " (package ? package : "none")
        else { print "elf: no fact " f; exit 1 }
      }
    }'
}

# What the program's own code in the executable FILE is built with, as
# objdump and its .GCC.command.line show: main and the functions of its
# anonymous namespace, however they were inlined.
code() {
  file=$(command -v "$1") || file=$1
  if readelf --string-dump=.GCC.command.line "$file" | grep -q -- ' -fcf-protection=full\( \|$\)'; then
    echo "compiled with -fcf-protection=full"
  else
    echo "compiled without -fcf-protection=full"
  fi
  objdump --disassemble --no-show-raw-insn "$file" | awk '
    />:$/ { own = / <main>:$/ || /_GLOBAL__N_/; first = / <main>:$/; next }
    /^$/ { own = 0 }
    first { main = $2; first = 0 }
    own && /call.*<__stack_chk_fail/ { guarded = 1 }
    END {
      print "main begins with " main
      print "own code checks the stack canary: " (guarded ? "yes" : "no")
    }'
}

# Whether the executable FILE holds the C++ runtime library, by its symbols
# (its exception handling, the std, __gnu_cxx and __cxxabiv1 namespaces,
# type information, bound locally or globally: weak and unique ones are the
# program's own copies of what headers define), and how many static
# initialisers it runs before main.
cxx() {
  file=$(command -v "$1") || file=$1
  readelf --wide --syms --section-headers "$file" | awk '
    ($5 == "LOCAL" || $5 == "GLOBAL") && $NF ~ /^(__gxx_personality_v0|__cxa_(throw|begin_catch|allocate_exception)|_ZN?K?St|_ZN9__gnu_cxx|_ZN10__cxxabiv1|_ZT[ISV])/ { runtime = 1 }
    # The section header'"'"'s size, in hexadecimal, is the fourth field after the name.
    /\] \.init_array / {
      for (i = 1; i <= NF; i++) if ($i == ".init_array") hex = $(i + 4)
      for (j = 1; j <= length(hex); j++) size = size * 16 + index("0123456789abcdef", substr(hex, j, 1)) - 1
    }
    END {
      print "C++ runtime: " (runtime ? "yes" : "none")
      print "static initialisers: " size / 8
    }'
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

tools=
# shellcheck disable=SC1090 # the table is the caller's
. "$table"
case $mode in
  --list)
    # A need that names no tool of tests/tools fails here, at configure;
    # all of them in one pass.
    # shellcheck disable=SC2086 # one word for each need
    tools=$(printf '%s\n' $tools | grep -vxE 'root|repository|libseccomp' | sort -u)
    # shellcheck disable=SC2086 # one word for each tool
    [ -z "$tools" ] || sh "$LISTEN_ADDRESS_SOURCE/tests/tools" $tools >/dev/null || exit 1 ;;
  --quotes | --skips) ;;
  *) echo "run_case.sh: no case named $mode in $table" >&2; exit 1 ;;
esac
