# SPDX-License-Identifier: MIT
# shellcheck shell=sh
#
# The readers that the rows of tests/cases.sh print what strace, readelf,
# objdump, the version rule, tar, cmp and diffoscope and the manual page
# say with, one line a fact; tests/run_case.sh and tests/init.sh source
# them.
#
#   calls [STATUS]     the trace, call by call; returns STATUS
#   pauses [STATUS]    the tries and pauses of a writer refused for good
#   elf FILE FACT...   how FILE is linked and hardened
#   code FILE          what the program's own code is built with
#   cxx FILE           whether FILE holds the C++ runtime library
#   version DIR        the name the version rule gives the tree at DIR
#   listing ARCHIVE    an archive's entries, as tar lists them
#   same A B [OPTION...]  whether two files are the same bytes, and where not
#   outline PAGE       a manual page's sections, and its blocks left open
#   unquoted TEXT QUOTES  the phrases of QUOTES that TEXT does not hold
#   example N [PAGE]   the page's Nth example, as a reader pastes it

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

# The name and date that release/version.cmake gives the tree at DIR, with
# what it says of how it found them on the standard error; or its refusal,
# the one line it prints for it, without CMake's report of the error.
version() {
  notes=$(mktemp) || return
  if printed=$(cmake -D SOURCE_DIR="$1" -P "$LISTEN_ADDRESS_SOURCE/release/version.cmake" 2>"$notes"); then
    cat "$notes" >&2
  fi
  printf '%s\n' "$printed"
  rm -f "$notes"
}

# The entries of the tar archive ARCHIVE, in its order, as mode, owner
# (names where the archive holds them), date and time in UTC, and name,
# with the top directory as TOP.
listing() {
  TZ=UTC tar --list --verbose --full-time --file "$1" | awk '
    { name = $6; sub(/^[^\/]*\//, "TOP/", name); print $1, $2, $4, $5, name }'
}

# Whether the files A and B are the same bytes, as cmp finds them: "same
# bytes"; or else that they differ, and where, in the first lines of what
# diffoscope says of them (the ELF section or archive member, and how),
# with any OPTIONs of diffoscope's after its own. Returns 0, 1 or, where
# cmp cannot compare them, its error and 2.
same() {
  cmp -s "$1" "$2" && { echo "same bytes"; return 0; }
  cmp "$1" "$2" >/dev/null || [ $? = 1 ] || return 2
  echo "other bytes: $1, $2"
  if command -v diffoscope >/dev/null; then
    # Enough to name where they differ, not the whole of a disassembly.
    diffoscope --no-progress --max-text-report-size 4000 --max-diff-block-lines 20 \
      --max-page-diff-block-lines 20 --text - "$@"
  else
    echo "diffoscope (Debian: diffoscope-minimal) would say where"
  fi
  return 1
}

# The sections of the manual page PAGE, a line each; under a section, each
# .RS or .EX block it leaves open, and each .RE or .EE that closes no block
# of its kind.
outline() {
  awk '
    function check(   i) {
      for (i = n; i > 0; i--) print "  ." open[i] " still open"
      n = 0
    }
    /^\.SH / { check(); name = substr($0, 5); gsub(/"/, "", name); print name }
    /^\.(RS|EX)( |$)/ { open[++n] = substr($1, 2) }
    /^\.(RE|EE)( |$)/ {
      wants = $1 == ".RE" ? "RS" : "EX"
      if (n > 0 && open[n] == wants) n--
      else { print "  " $1 " closes no block of its kind"; n = 0 }
    }
    END { check() }' "$1"
}

# Each phrase, a line of the file QUOTES, that the text in the file TEXT
# (the page as man renders it) does not hold; white space counts as one
# space in both. Fails where TEXT is empty, which holds no phrase.
unquoted() {
  awk '
    FILENAME == ARGV[1] { text = text " " $0; next }
    FNR == 1 {
      gsub(/[ \t]+/, " ", text)
      if (text ~ /^ *$/) { print "unquoted: " ARGV[1] " is empty" >"/dev/stderr"; failed = 1; exit }
    }
    { quote = $0; gsub(/[ \t]+/, " ", quote); if (index(text, quote) == 0) print quote }
    END { exit failed }' "$1" "$2"
}

# The Nth example of the page PAGE, or else of the built page, as a reader
# pastes it: the Nth .EX block of its EXAMPLES section, with the roff
# escapes it uses undone.
# Fails where there is none, or where a block holds another escape.
example() {
  awk -v n="$1" '
    function undo(s, from, to,   i, out) {
      out = ""
      while ((i = index(s, from)) > 0) { out = out substr(s, 1, i - 1) to; s = substr(s, i + length(from)) }
      return out s
    }
    /^\.SH / { section = $0 }
    section == ".SH EXAMPLES" && /^\.EX$/ { on = ++count == n; next }
    /^\.EE$/ { on = 0; next }
    on {
      line = undo(undo(undo($0, "\\-", "-"), "\\(aq", "\047"), "\\(rs", "\\")
      if (line ~ /\\[^n]/) { print "example: an escape not undone here: " $0 >"/dev/stderr"; failed = 1 }
      print line; found = 1
    }
    END {
      if (!found) print "example: the page has no example " n >"/dev/stderr"
      exit !found || failed
    }' "${2:-$LISTEN_ADDRESS_BUILD/listen-address.1}"
}
