# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# Each COMMAND is sh for run_case.sh to expand when the row runs, so its
# single quotes are meant (SC2016), and the commands read $calls (SC2034).
# shellcheck disable=SC2016,SC2034
#
# Every test but the units, one a row: testcmd NAME COMMAND OUT ERR STATUS,
# with the lines before it that say what it needs and proves, as
# tests/run_case.sh describes. Each row is a ctest test of its own.
# COMMAND finds on PATH the program, the controls built beside it, arrange
# (tests/arrange.cpp), which sets up what sh cannot, and the caller's
# tools. strace -e inject= makes the faults that no caller can arrange;
# strace can fail or fake only the calls that it traces, and takes one rule
# for each. calls, pauses, elf, code and cxx (tests/readers.sh) print what
# strace, readelf and objdump say, and the first two pass on the status
# they are given; version, listing, same, outline, unquoted and example
# print what the version rule names, what an archive holds, whether two
# files are the same bytes, how the page is laid out, the phrases it lacks
# and its examples. The scenarios (tests/init.sh) print a transcript, which
# their rows state. manual-page-quotes holds each quote to the page.

# The Debian package of the C library that the program is linked with.
libc_package=musl-dev
[ "${LISTEN_ADDRESS_LIBC-}" != glibc ] || libc_package=libc6-dev

# The status that ctest takes for a skip, where a skip may pass.
skip_code=77
[ "${LISTEN_ADDRESS_REQUIRE_TOOLS-no}" = no ] || skip_code=none

label e2e

quote 'The output is these eight bytes: tcp :80'
quote 'Both lines were written.'
testcmd plain 'listen-address' 'tcp\n:80\n' '' 0
quote 'The program takes nothing from its arguments, which it ignores, from the standard input,'
testcmd arguments-are-ignored "listen-address --help -v udp://[::1]:53 ''" 'tcp\n:80\n' '' 0
testcmd standard-input-closed 'listen-address <&-' 'tcp\n:80\n' '' 0
quote 'What the program writes never depends on the environment.'
testcmd environment-empty 'env -i "$(command -v listen-address)"' 'tcp\n:80\n' '' 0

# strace, with the writes, sleeps and waits traced into the file trace,
# which calls and pauses read: -e inject= fails or fakes a call, which it
# can only where strace traces it.
traced() { strace -o trace -e trace=writev,clock_nanosleep,nanosleep,pselect6,select "$@"; }

# What arrange says of a full pipe on the standard output, once the command
# has waited for room and it has drained the pipe.
drained='arrange: fd 1 held 65536 bytes, drained once the command slept in a wait for room with no timeout\n'

# Write errors: the diagnostic, status 1, and nothing more written.
quote 'A line could not be written. Nothing more is written to the standard output, and a diagnostic is written to the standard error'
quote 'listen-address: write error: No space left on device'
testcmd full-device 'listen-address >/dev/full' '' 'listen-address: write error: No space left on device\n' 1
testcmd output-closed 'listen-address >&-' '' 'listen-address: write error: Bad file descriptor\n' 1
testcmd output-read-only 'listen-address 1</dev/null' '' 'listen-address: write error: Bad file descriptor\n' 1
quote 'EIO from a terminal whose other side has closed.'
quote 'Input/output error'
only glibc
testcmd terminal-hung-up 'arrange 1=hungup-tty -- listen-address' '' 'listen-address: write error: Input/output error\n' 1
quote 'musl'"'"'s in the shipped file, glibc'"'"'s in a glibc build, which differ for many errors (for EIO, "I/O error" and "Input/output error")'
only musl
testcmd terminal-hung-up-musl 'arrange 1=hungup-tty -- listen-address' '' 'listen-address: write error: I/O error\n' 1
quote 'ECONNRESET from a socket whose peer has reset the connection'
testcmd connection-reset 'arrange 1=reset-tcp -- listen-address' '' 'listen-address: write error: Connection reset by peer\n' 1
quote 'ECONNREFUSED from a datagram socket whose peer has gone'
testcmd datagram-peer-gone 'arrange 1=gone-datagram -- listen-address' '' 'listen-address: write error: Connection refused\n' 1
# The row's own files take the output, a regular file as the limit needs
# (exec, so that no shell reports the signal). The limit would cut the
# diagnostic in the row's file for the standard error too, so error_piped
# COMMAND runs COMMAND with its standard error through cat, and returns its
# status.
error_piped() { { { "$@" 2>&1 >&3 3>&-; echo $? >status; } | cat >&2; } 3>&1; return "$(cat status)"; }
quote 'A write past the file size limit ends the process by SIGXFSZ'
quote '153 for SIGXFSZ'
needs prlimit
testcmd file-size-limit 'exec prlimit --fsize=4 listen-address' 'tcp\n' '' 153
quote 'If that signal is ignored or blocked, or the program is process 1 of a PID namespace, the write fails instead, with the diagnostic "File too large" and status 1.'
needs prlimit
testcmd file-size-limit-sigxfsz-ignored 'error_piped env --ignore-signal=XFSZ prlimit --fsize=4 listen-address' 'tcp\n' 'listen-address: write error: File too large\n' 1
needs prlimit
testcmd file-size-limit-sigxfsz-blocked 'error_piped env --block-signal=XFSZ prlimit --fsize=4 listen-address' 'tcp\n' 'listen-address: write error: File too large\n' 1
# A limit of 3 bytes takes "tcp" and leaves the line feed, whose write is
# then made to take nothing: the last piece alone is taken for a full device.
needs strace prlimit
testcmd last-piece-takes-nothing 'error_piped prlimit --fsize=3 strace -o /dev/null -e trace=writev -e inject=writev:retval=0:when=2 listen-address' 'tcp' 'listen-address: write error: No space left on device\n' 1

# The diagnostic cannot be written either: the status still tells.
quote 'The status is 1 even if the diagnostic cannot be written either'
testcmd diagnostic-full 'listen-address >/dev/full 2>/dev/full' '' '' 1
testcmd diagnostic-closed 'listen-address >/dev/full 2>&-' '' '' 1
quote 'also when the reader of the standard error has gone: that is not taken for the end of a pipeline'
testcmd diagnostic-reader-gone 'arrange 2=broken-pipe -- listen-address >/dev/full' '' '' 1
quote 'SIGPIPE is ignored and blocked before the diagnostic, so the status stays 1 where rt_sigaction or rt_sigprocmask is refused; where both are and the reader of the standard error has gone, SIGPIPE ends the process'
static_only
needs strace
testcmd diagnostic-reader-gone-sigaction-refused 'arrange 2=broken-pipe -- strace -o /dev/null -e inject=rt_sigaction:error=EPERM listen-address >/dev/full' '' '' 1
needs strace
testcmd diagnostic-reader-gone-sigprocmask-refused 'arrange 2=broken-pipe -- strace -o /dev/null -e inject=rt_sigprocmask:error=ENOSYS listen-address >/dev/full' '' '' 1
static_only
needs strace
testcmd diagnostic-reader-gone-both-refused 'arrange 2=broken-pipe -- strace -o /dev/null -e inject=rt_sigaction,rt_sigprocmask:error=EPERM listen-address >/dev/full' '' '' 141
quote 'ends the process if it was at its default action when the program started, and the status is 1 if it was ignored or blocked.'
static_only
needs strace
testcmd diagnostic-reader-gone-both-refused-sigpipe-not-default 'for signal in --ignore-signal=PIPE --block-signal=PIPE; do arrange 2=broken-pipe -- env $signal strace -o /dev/null -e inject=rt_sigaction,rt_sigprocmask:error=EPERM listen-address >/dev/full; echo "$signal: $?"; done' '--ignore-signal=PIPE: 1\n--block-signal=PIPE: 1\n' '' 0

# A broken pipe ends the program by SIGPIPE, silently, whatever its state.
quote '141 for SIGPIPE'
testcmd broken-pipe 'arrange 1=broken-pipe -- listen-address' '' '' 141
quote 'the process is ended by SIGPIPE, even if that signal was ignored or blocked, and writes nothing to the standard error.'
testcmd broken-pipe-sigpipe-ignored 'arrange 1=broken-pipe -- env --ignore-signal=PIPE listen-address' '' '' 141
testcmd broken-pipe-sigpipe-blocked 'arrange 1=broken-pipe -- env --block-signal=PIPE listen-address' '' '' 141
testcmd broken-pipe-sigpipe-ignored-and-blocked 'arrange 1=broken-pipe -- env --ignore-signal=PIPE --block-signal=PIPE listen-address' '' '' 141
# Only SIGPIPE is unblocked, or SIGUSR1 would end the program first.
testcmd broken-pipe-another-signal-pending 'arrange 1=broken-pipe -- env --block-signal=USR1 sh -c "kill -USR1 \$\$ && exec env --block-signal=PIPE listen-address"' '' '' 141
quote 'As process 1 of a PID namespace, which no signal at its default action can end, or where a seccomp filter refuses what ending by the signal needs (rt_sigaction, rt_sigprocmask, and set_tid_address or tkill on musl, getpid, gettid or tgkill on glibc), a broken pipe is reported like any other write error, with "Broken pipe" and status 1.'
needs root unshare pid-namespace
testcmd broken-pipe-as-process-one 'arrange 1=broken-pipe -- unshare --pid --fork listen-address' '' 'listen-address: write error: Broken pipe\n' 1
# The sanitizers' runtime sets signal actions of its own as it starts, and
# aborts where they are refused.
static_only
needs strace
testcmd broken-pipe-signal-not-restored 'arrange 1=broken-pipe -- env --ignore-signal=PIPE strace -o /dev/null -e inject=rt_sigaction:error=EPERM listen-address' '' 'listen-address: write error: Broken pipe\n' 1
needs strace
testcmd broken-pipe-signal-not-unblocked 'arrange 1=broken-pipe -- env --block-signal=PIPE strace -o /dev/null -e inject=rt_sigprocmask:error=EPERM listen-address' '' 'listen-address: write error: Broken pipe\n' 1
needs strace
testcmd broken-pipe-signal-not-raised 'arrange 1=broken-pipe -- env --ignore-signal=PIPE strace -o /dev/null -e inject=tgkill,tkill:error=EPERM listen-address' '' 'listen-address: write error: Broken pipe\n' 1
# musl's raise signals the thread that set_tid_address named at start-up;
# glibc's asks getpid and gettid, whose refusal hangs the sanitizers'
# runtime.
only musl
needs strace
testcmd broken-pipe-thread-not-named 'arrange 1=broken-pipe -- env --ignore-signal=PIPE strace -o /dev/null -e inject=set_tid_address:error=EPERM listen-address' '' 'listen-address: write error: Broken pipe\n' 1
only glibc
static_only
needs strace
testcmd broken-pipe-process-not-named 'arrange 1=broken-pipe -- env --ignore-signal=PIPE strace -o /dev/null -e inject=getpid:error=EPERM listen-address' '' 'listen-address: write error: Broken pipe\n' 1
only glibc
static_only
needs strace
testcmd broken-pipe-thread-not-named-glibc 'arrange 1=broken-pipe -- env --ignore-signal=PIPE strace -o /dev/null -e inject=gettid:error=EPERM listen-address' '' 'listen-address: write error: Broken pipe\n' 1
quote 'Every other error ends the program at once, never retried, among them ENOBUFS and EPIPE.'
needs strace
testcmd broken-pipe-is-not-retried 'arrange 1=broken-pipe -- env --ignore-signal=PIPE strace -o trace -e trace=writev listen-address; calls $?' 'writev 1: EPIPE\n' '' 141

# The write requests, each line in one.
quote 'Each line goes to the system in one write request.'
needs strace
testcmd one-request-a-line 'traced listen-address; calls $?' 'tcp\n:80\nwritev 1: 4 of 4\nwritev 1: 4 of 4\n' '' 0
needs strace
testcmd no-second-line-after-an-error 'traced listen-address >/dev/full; calls $?' 'writev 1: ENOSPC\nwritev 2: 53 of 53\n' 'listen-address: write error: No space left on device\n' 1

# Partial and interrupted writes are finished.
quote 'no byte is lost or repeated.'
needs strace
testcmd partial-write-is-continued 'traced -e inject=writev:retval=2:when=1 listen-address' 'p\n:80\n' '' 0
# The trace shows what each request took of what it asked.
needs strace
testcmd partial-write-in-the-trace 'traced -e inject=writev:retval=2:when=1 listen-address; calls $?' 'p\n:80\nwritev 1: 2 of 4\nwritev 1: 2 of 2\nwritev 1: 4 of 4\n' '' 0
needs strace
testcmd partial-write-ending-a-piece 'traced -e inject=writev:retval=3:when=1 listen-address' '\n:80\n' '' 0
# Seven bytes taken in seven rounds, all but the last of the second line's.
needs strace
testcmd many-partial-writes 'traced -e inject=writev:retval=1:when=1..7 listen-address' '\n' '' 0
needs strace
testcmd partial-diagnostic-is-continued 'traced -e inject=writev:retval=5:when=2 listen-address >/dev/full' '' 'n-address: write error: No space left on device\n' 1
# Tried again after the wait for room, as a refusal is: on a blocking
# output that stays full, an interrupted write must not be repeated at once.
needs strace
testcmd interrupted-write-is-repeated-after-the-wait 'traced -e inject=writev:error=EINTR:when=1 listen-address; calls $?' 'tcp\n:80\nwritev 1: EINTR\nselect 1, timeout 0 ms: 1\nsleep 1 ms: 0\nwritev 1: 4 of 4\nwritev 1: 4 of 4\n' '' 0
needs strace
testcmd interrupted-diagnostic-is-repeated 'traced -e inject=writev:error=EINTR:when=2 listen-address >/dev/full' '' 'listen-address: write error: No space left on device\n' 1
quote 'A write that takes no byte and reports no error is taken for a full device.'
needs strace
testcmd write-that-takes-nothing 'traced -e inject=writev:retval=0:when=1 listen-address' '' 'listen-address: write error: No space left on device\n' 1

# Errors that waiting cannot cure are not tried again, even once.
needs strace
only glibc
testcmd input-output-error-is-not-retried 'traced -e inject=writev:error=EIO:when=1 listen-address' '' 'listen-address: write error: Input/output error\n' 1
only musl
needs strace
testcmd input-output-error-is-not-retried-musl 'traced -e inject=writev:error=EIO:when=1 listen-address' '' 'listen-address: write error: I/O error\n' 1
needs strace
testcmd bad-descriptor-is-not-retried 'traced -e inject=writev:error=EBADF:when=1 listen-address' '' 'listen-address: write error: Bad file descriptor\n' 1
needs strace
testcmd invalid-argument-is-not-retried 'traced -e inject=writev:error=EINVAL:when=1 listen-address' '' 'listen-address: write error: Invalid argument\n' 1
needs strace
testcmd no-buffer-space-is-not-retried 'traced -e inject=writev:error=ENOBUFS:when=1 listen-address' '' 'listen-address: write error: No buffer space available\n' 1
needs strace
only glibc
testcmd out-of-memory-is-not-retried 'traced -e inject=writev:error=ENOMEM:when=1 listen-address' '' 'listen-address: write error: Cannot allocate memory\n' 1
only musl
needs strace
testcmd out-of-memory-is-not-retried-musl 'traced -e inject=writev:error=ENOMEM:when=1 listen-address' '' 'listen-address: write error: Out of memory\n' 1

# Refusals while the output claims room: the pauses, and where they end.
quote '1, 2, 4, 8, 16 and 32 ms, then 64 ms each.'
quote 'The 53rd such refusal in a row, after 52 pauses that add up to 3.007 seconds, is given up with a write error'
needs strace
testcmd refused-for-good 'traced -e inject=writev:error=EAGAIN listen-address; pauses $?' 'fd 1: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\nfd 2: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\n' '' 1
needs strace
testcmd fifty-two-refusals-are-waited-out 'traced -e inject=writev:error=EAGAIN:when=1..52 listen-address' 'tcp\n:80\n' '' 0
quote 'whose diagnostic names that write'"'"'s error.'
needs strace
testcmd fifty-third-refusal-is-given-up 'traced -e inject=writev:error=EAGAIN:when=1..53 listen-address' '' 'listen-address: write error: Resource temporarily unavailable\n' 1
quote 'A wait for room that is interrupted counts as such a refusal, so waits that are interrupted for good are given up in the same way, with the write'"'"'s error.'
needs strace
testcmd interrupted-waits-are-given-up 'traced -e inject=writev:error=EAGAIN:when=1..53 -e inject=pselect6,select:error=EINTR listen-address; s=$?; calls | grep -c "^select 1, timeout 0 ms: EINTR\$"; exit $s' '53\n' 'listen-address: write error: Resource temporarily unavailable\n' 1
needs strace
testcmd fifty-third-interruption-is-given-up 'traced -e inject=writev:error=EINTR:when=1..53 listen-address' '' 'listen-address: write error: Interrupted system call\n' 1
needs strace
testcmd interrupted-for-good 'traced -e inject=writev:error=EINTR listen-address' '' '' 1
# strace traces, and so refuses, only the file's writes: the diagnostic gets through.
needs strace
testcmd file-refused-for-good 'strace -o /dev/null -P "$PWD/file" -e inject=writev:error=EAGAIN listen-address >file; s=$?; cat file; exit $s' '' 'listen-address: write error: Resource temporarily unavailable\n' 1
quote 'A byte taken, or a wait that slept until the output made room, starts the count afresh'
# Ten rounds of eight refusals, each ended by a wait that sleeps (the
# ninth wait is told the output is full, and the real one finds room):
# far less than the patience with the count started afresh, more without.
needs strace
testcmd wait-that-slept-starts-afresh 'traced -e inject=writev:error=EAGAIN:when=1..90 -e inject=pselect6,select:retval=0:when=9+10 listen-address' 'tcp\n:80\n' '' 0
# Pauses that went on at 64 ms after the wait that slept would give up at the 48th.
needs strace
testcmd fifty-two-refusals-after-a-wait-that-slept 'traced -e inject=writev:error=EAGAIN:when=1..60 -e inject=pselect6,select:retval=0:when=8 listen-address' 'tcp\n:80\n' '' 0
# A full pipe whose wait claims room 80 times: 40 refusals, a byte taken
# (strace's, in place of the 41st write), 40 more refusals, then a real
# wait, asleep, until arrange drains the pipe. The pauses start again at 1 ms.
needs strace
testcmd byte-taken-starts-afresh 'arrange 1=full-pipe -- strace -o trace -e trace=writev,clock_nanosleep,nanosleep,pselect6,select -e inject=writev:retval=1:when=41 -e inject=pselect6,select:retval=1:when=1..80 listen-address; pauses $?' 'cp\n:80\nfd 1: 84 tries, pauses 1 2 4 8 16 32 64x34 0 1 2 4 8 16 32 64x34 0x2 ms, 4.478 s in all\n' "$drained" 0
quote 'Only the time the program chooses to pause counts'
needs strace
testcmd under-a-second-of-timer-slack 'arrange slack=1000000000 -- strace -o /dev/null -e trace=writev -e inject=writev:error=EAGAIN:when=1..45 listen-address' 'tcp\n:80\n' '' 0
quote 'Before its first pause the program sets its own timer slack to 1 ns'
needs strace
testcmd timer-slack-before-the-first-pause 'strace -o trace -e trace=writev,prctl,clock_nanosleep,nanosleep -e inject=writev:error=EAGAIN:when=1..2 listen-address; calls $?' 'tcp\n:80\nwritev 1: EAGAIN\nprctl(PR_SET_TIMERSLACK, 1): 0\nsleep 1 ms: 0\nwritev 1: EAGAIN\nsleep 2 ms: 0\nwritev 1: 4 of 4\nwritev 1: 4 of 4\n' '' 0
quote 'where prctl is refused, each may last up to that slack longer.'
needs strace
testcmd refused-for-good-timer-slack-refused 'strace -o trace -e trace=writev,clock_nanosleep,nanosleep,pselect6,select,prctl -e inject=writev:error=EAGAIN -e inject=prctl:error=EPERM listen-address; pauses $?' 'fd 1: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\nfd 2: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\n' '' 1

# Pausing where nanosleep is refused or cut short.
quote 'Where nanosleep is refused, it pauses in select instead'
needs strace
testcmd refused-for-good-sleep-refused 'traced -e inject=writev:error=EAGAIN -e inject=clock_nanosleep,nanosleep:error=EPERM listen-address; s=$?; pauses; calls | grep -c " ms: EPERM\$"; exit $s' 'fd 1: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\nfd 2: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\n104\n' '' 1
needs strace
testcmd refused-for-good-sleep-interrupted 'traced -e inject=writev:error=EAGAIN -e inject=clock_nanosleep,nanosleep:error=EINTR listen-address; s=$?; pauses; calls | grep -c " ms: EINTR\$"; exit $s' 'fd 1: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\nfd 2: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\n104\n' '' 1
needs strace
testcmd refusals-waited-out-with-sleep-refused 'traced -e inject=writev:error=EAGAIN:when=1..21 -e inject=clock_nanosleep,nanosleep:error=EPERM listen-address; s=$?; calls | grep -c " ms: EPERM\$"; exit $s' 'tcp\n:80\n21\n' '' 0
# A sleep of 1 ms cut short with 0.4 ms left, which strace writes into its
# remainder: select sleeps the 0.4 ms, not the whole pause again.
needs strace
testcmd sleep-cut-short-is-finished 'traced -e inject=writev:error=EAGAIN:when=1 -e inject=clock_nanosleep:error=EINTR:when=1:poke_exit=@arg4=0000000000000000801a060000000000 -e inject=nanosleep:error=EINTR:when=1:poke_exit=@arg2=0000000000000000801a060000000000 listen-address; calls $?' 'tcp\n:80\nwritev 1: EAGAIN\nselect 1, timeout 0 ms: 1\nsleep 1 ms: EINTR\nsleep 0.4 ms in select: 0\nwritev 1: 4 of 4\nwritev 1: 4 of 4\n' '' 0
quote 'only if that fails too does it give up, with that call'"'"'s error.'
quote 'Function not implemented'
needs strace
testcmd no-way-left-to-pause 'traced -e inject=writev:error=EAGAIN:when=1 -e inject=clock_nanosleep,nanosleep:error=EPERM -e inject=pselect6,select:error=ENOSYS:when=2 listen-address' '' 'listen-address: write error: Function not implemented\n' 1
needs strace
testcmd write-tried-again-after-an-interrupted-wait 'traced -e inject=writev:error=EAGAIN:when=1 -e inject=pselect6,select:error=EINTR:when=1 listen-address; calls $?' 'tcp\n:80\nwritev 1: EAGAIN\nselect 1, timeout 0 ms: EINTR\nsleep 1 ms: 0\nwritev 1: 4 of 4\nwritev 1: 4 of 4\n' '' 0
quote 'It is the write'"'"'s error, or the wait'"'"'s own where the wait for room failed'
needs strace
only glibc
testcmd failed-wait-is-an-error 'traced -e inject=writev:error=EAGAIN:when=1 -e inject=pselect6,select:error=ENOMEM:when=1 listen-address' '' 'listen-address: write error: Cannot allocate memory\n' 1
only musl
needs strace
testcmd failed-wait-is-an-error-musl 'traced -e inject=writev:error=EAGAIN:when=1 -e inject=pselect6,select:error=ENOMEM:when=1 listen-address' '' 'listen-address: write error: Out of memory\n' 1

# Full and busy outputs are waited out, asleep, and get every byte once.

quote 'the program waits for room, asleep, for as long as the output stays full'
# arrange's control: a command that waits on the full pipe with a timeout,
# and ends, shows no wait for room without one.
needs perl
testcmd full-pipe-timed-wait-control 'arrange 1=full-pipe -- perl -e "vec(\$w, 1, 1) = 1; select(undef, \$w, undef, 0.3)"' '' 'arrange: the command ended before it waited for room, asleep\n' 125
# The trace of a full pipe: a wait that claims no room at once, then one
# that sleeps, with no timeout, until arrange drains the pipe.
needs strace
testcmd full-pipe-wait-in-the-trace 'arrange 1=full-pipe -- strace -o trace -e trace=writev,pselect6,select listen-address; calls $?' 'tcp\n:80\nwritev 1: EAGAIN\nselect 1, timeout 0 ms: 0\nselect 1, timeout none: 1\nwritev 1: 4 of 4\nwritev 1: 4 of 4\n' "$drained" 0
# The shared pipe and the flooded terminal are non-blocking where the
# command gets them: their flags hold O_NONBLOCK, 04000 (the terminal's,
# opened close-on-exec, O_CLOEXEC too).
testcmd arrange-non-blocking-outputs 'for kind in shared-pipe flooded-tty; do arrange 1=$kind times=20 -- awk "/^flags/ { print > \"/dev/stderr\" }" /proc/self/fdinfo/1 2>&1 | sort -u; done' 'arrange: another writer wrote to fd 1 while the command ran\nflags:\t04001\narrange: another writer wrote to fd 1 while the command ran\nflags:\t02004001\n' '' 0
# arrange's control: with no other writer, the check that one wrote while
# the command ran fails, on either kind.
testcmd shared-outputs-without-a-rival-control 'for kind in shared-pipe flooded-tty; do arrange 1=$kind rival=none times=3 -- listen-address; echo $?; done' '125\n125\n' 'arrange: another writer never wrote to fd 1 while the command ran, in 3 runs\narrange: another writer never wrote to fd 1 while the command ran, in 3 runs\n' 0
testcmd full-non-blocking-pipe 'arrange 1=full-pipe -- listen-address' 'tcp\n:80\n' "$drained" 0
quote 'with the same care as the lines.'
testcmd full-non-blocking-pipe-for-the-diagnostic 'arrange 2=full-pipe -- listen-address >/dev/full' '' 'listen-address: write error: No space left on device\narrange: fd 2 held 65536 bytes, drained once the command slept in a wait for room with no timeout\n' 1
# A dynamically linked build cannot even load its libraries under this limit.
static_only
quote 'under any limit on open descriptors'
needs prlimit
testcmd full-non-blocking-pipe-no-descriptors-left 'arrange 1=full-pipe -- prlimit --nofile=0 listen-address' 'tcp\n:80\n' "$drained" 0
quote 'A write refused while the output claims to have room, as another writer or a socket'"'"'s memory limit may cause, is tried again after a pause'
testcmd non-blocking-pipe-shared-with-another-writer 'arrange 1=shared-pipe times=200 -- listen-address' 'tcp\n:80\n' 'arrange: another writer wrote to fd 1 while the command ran\n' 0
testcmd non-blocking-terminal-flooded 'arrange 1=flooded-tty times=10 -- listen-address' 'tcp\n:80\n' 'arrange: another writer wrote to fd 1 while the command ran\n' 0
quote 'a process that is stopped and continued is not charged for the time it was stopped.'
testcmd full-socket-stopped-and-continued 'for run in 1 2 3; do arrange 1=stopped-socket -- listen-address; done' 'tcp\n:80\ntcp\n:80\ntcp\n:80\n' 'arrange: stopped and continued the command 20 times as it was in a wait for room with no timeout on fd 1\narrange: stopped and continued the command 20 times as it was in a wait for room with no timeout on fd 1\narrange: stopped and continued the command 20 times as it was in a wait for room with no timeout on fd 1\n' 0

# Under a seccomp filter that allows the calls the page lists for this
# build's C library, and the execve that starts the program (arrange
# allow=, made with libseccomp), and kills the process at any other: the
# program's every path.
musl_calls='arch_prctl, exit_group, mprotect, nanosleep, prctl, restart_syscall, rt_sigaction, rt_sigprocmask, select, set_tid_address, tkill, writev; open, poll'
glibc_calls='arch_prctl, brk, clock_nanosleep, exit_group, getpid, getrandom, gettid, mprotect, prctl, prlimit64, pselect6, readlink, restart_syscall, rseq, rt_sigaction, rt_sigprocmask, set_robust_list, set_tid_address, tgkill, writev; access, fcntl, newfstatat, openat'
calls=$musl_calls
[ "${LISTEN_ADDRESS_LIBC-}" != glibc ] || calls=$glibc_calls
quote "musl $musl_calls"
quote "glibc $glibc_calls"
quote 'a seccomp filter that allows them and execve, as SystemCallFilter= does, changes nothing that it does'
static_only
needs libseccomp
testcmd sandboxed 'arrange allow="$calls" -- listen-address' 'tcp\n:80\n' '' 0
static_only
needs libseccomp
testcmd sandboxed-full-output 'arrange 1=full-pipe allow="$calls" -- listen-address' 'tcp\n:80\n' "$drained" 0
static_only
needs libseccomp
testcmd sandboxed-refused-for-good 'arrange allow="$calls" refuse=writev@1:EAGAIN -- listen-address' '' 'listen-address: write error: Resource temporarily unavailable\n' 1
static_only
needs libseccomp
testcmd sandboxed-sleep-refused 'arrange allow="$calls" refuse=writev@1:EAGAIN refuse=nanosleep:EPERM refuse=clock_nanosleep:EPERM -- listen-address' '' 'listen-address: write error: Resource temporarily unavailable\n' 1
static_only
needs libseccomp
testcmd sandboxed-broken-pipe-sigpipe-ignored 'env --ignore-signal=PIPE arrange 1=broken-pipe allow="$calls" -- listen-address' '' '' 141
static_only
needs libseccomp
testcmd sandboxed-broken-pipe-sigpipe-blocked 'env --block-signal=PIPE arrange 1=broken-pipe allow="$calls" -- listen-address' '' '' 141
static_only
needs libseccomp
testcmd sandboxed-write-error 'arrange allow="$calls" -- listen-address >/dev/full' '' 'listen-address: write error: No space left on device\n' 1
# A pause that is stopped and continued goes on in restart_syscall; arrange
# counts only the stops that fell in a pause's call, not those that fell
# once the command had left it.
static_only
needs libseccomp
testcmd sandboxed-pauses-stopped 'arrange stops=20 allow="$calls" refuse=writev@1:EAGAIN -- listen-address' '' 'listen-address: write error: Resource temporarily unavailable\narrange: stopped and continued the command 20 times as it was in a pause\n' 1
# The controls: without writev the filter kills the process at its first
# write, and without restart_syscall at the first stop that cuts a pause
# short, by SIGSYS (a stop that lands as the pause ends cuts nothing short,
# so how many it takes varies).
static_only
needs libseccomp
testcmd sandboxed-control 'arrange allow="${calls%%, writev;*}" -- listen-address' '' '' 159
static_only
needs libseccomp
testcmd sandboxed-control-pause-stopped 'arrange stops=20 allow="$(echo "$calls" | sed "s/ restart_syscall,//")" refuse=writev@1:EAGAIN -- listen-address 2>/dev/null' '' '' 159
# The variables that glibc's start-up reads add calls beyond its list, and
# such a run is ended by SIGSYS; the musl build reads none of them.
quote 'The musl build reads no variable of the environment. glibc'"'"'s list holds only where none of the variables that its start-up reads is set'
quote 'under a filter of the list alone, such a run ends by SIGSYS.'
only glibc
static_only
needs libseccomp
testcmd sandboxed-start-up-variables-glibc 'for setting in GLIBC_TUNABLES=glibc.malloc.hugetlb=1 GLIBC_TUNABLES=glibc.malloc.hugetlb=2 GLIBC_TUNABLES=glibc.malloc.mmap_threshold=0 MALLOC_MMAP_THRESHOLD_=0; do env "$setting" arrange allow="$calls" -- listen-address; echo "$setting: $?"; done' 'GLIBC_TUNABLES=glibc.malloc.hugetlb=1: 159\nGLIBC_TUNABLES=glibc.malloc.hugetlb=2: 159\nGLIBC_TUNABLES=glibc.malloc.mmap_threshold=0: 159\nMALLOC_MMAP_THRESHOLD_=0: 159\n' '' 0
only musl
static_only
needs libseccomp
testcmd sandboxed-start-up-variables 'for setting in GLIBC_TUNABLES=glibc.malloc.hugetlb=1 GLIBC_TUNABLES=glibc.malloc.hugetlb=2 GLIBC_TUNABLES=glibc.malloc.mmap_threshold=0 MALLOC_MMAP_THRESHOLD_=0; do env "$setting" arrange allow="$calls" -- listen-address; echo "$setting: $?"; done' 'tcp\n:80\nGLIBC_TUNABLES=glibc.malloc.hugetlb=1: 0\ntcp\n:80\nGLIBC_TUNABLES=glibc.malloc.hugetlb=2: 0\ntcp\n:80\nGLIBC_TUNABLES=glibc.malloc.mmap_threshold=0: 0\ntcp\n:80\nMALLOC_MMAP_THRESHOLD_=0: 0\n' '' 0

# The release archives (tests/archives.sh), made in the trees of the
# first row and read by those that use them.
label archives
binary_archive=listen-address-${LISTEN_ADDRESS_VERSION-}-linux-x86_64.tar.gz
source_archive=listen-address-${LISTEN_ADDRESS_VERSION-}.tar.gz
archives="$binary_archive $binary_archive.sha256 $source_archive $source_archive.sha256"
needs tar gzip ninja
slow
makes archives
testcmd archives-make 'sh "$LISTEN_ADDRESS_SOURCE/tests/archives.sh" "$LISTEN_ADDRESS_BUILD/tests/archives"' "one: $archives\none/dated: $archives\nelsewhere/other: $archives\nelsewhere/other/dated: $archives\n" '' 0
# Two archives that differ in one member are reported with its name; a
# file that is not there cannot be compared (same, in tests/readers.sh,
# which every comparison of builds uses).
needs tar gzip diffoscope
testcmd same-names-the-member 'mkdir a b && echo same >a/x && echo same >b/x && echo 1 >a/y && echo 2 >b/y && for d in a b; do tar --sort=name --mtime=@0 --owner=0 --group=0 -C $d -czf $d.tar.gz x y; done && same a.tar.gz a.tar.gz && { same a.tar.gz b.tar.gz; echo "status $?"; } | awk "/^(other bytes|status)/ { print; next } \$NF == \"x\" || \$NF == \"y\" { print \"member \" \$NF }" && same a.tar.gz c.tar.gz; echo "status $?"' 'same bytes\nother bytes: a.tar.gz, b.tar.gz\nmember y\nstatus 1\nstatus 2\n' 'cmp: c.tar.gz: No such file or directory\n' 0
# The two trees' archives and checksums are the same bytes, with
# SOURCE_DATE_EPOCH set and unset, which changes them; every entry is
# stamped with midnight UTC of the release date, or with that time; each
# checksum file checks.
needs tar sha256sum
uses archives
testcmd archives-reproducible 'cd "$LISTEN_ADDRESS_BUILD/tests/archives" && for file in '"$archives"'; do for dated in "" dated/; do printf "%s: " "$dated$file" && same "one/$dated$file" "elsewhere/other/$dated$file"; done; cmp -s "one/$file" "one/dated/$file" || echo "$file: changed by SOURCE_DATE_EPOCH"; done && for archive in one/*.tar.gz one/dated/*.tar.gz; do printf "%s: " "$archive" && listing "$archive" | awk "{ print \$3, \$4 }" | sort -u; done && for dir in one one/dated elsewhere/other; do (cd $dir && sha256sum --check --strict *.sha256); done' "$binary_archive: same bytes\ndated/$binary_archive: same bytes\n$binary_archive: changed by SOURCE_DATE_EPOCH\n$binary_archive.sha256: same bytes\ndated/$binary_archive.sha256: same bytes\n$binary_archive.sha256: changed by SOURCE_DATE_EPOCH\n$source_archive: same bytes\ndated/$source_archive: same bytes\n$source_archive: changed by SOURCE_DATE_EPOCH\n$source_archive.sha256: same bytes\ndated/$source_archive.sha256: same bytes\n$source_archive.sha256: changed by SOURCE_DATE_EPOCH\none/$binary_archive: ${LISTEN_ADDRESS_DATE-} 00:00:00\none/$source_archive: ${LISTEN_ADDRESS_DATE-} 00:00:00\none/dated/$binary_archive: 2001-09-09 01:46:40\none/dated/$source_archive: 2001-09-09 01:46:40\n$binary_archive: OK\n$source_archive: OK\n$binary_archive: OK\n$source_archive: OK\n$binary_archive: OK\n$source_archive: OK\n" '' 0
# The binary archive as tar lists it: each entry owned by 0/0 with no
# names, with its mode, stamped with midnight UTC of the release date, in
# name order; and its checksum file as sha256sum writes it.
needs tar gzip sha256sum
uses archives
testcmd archives-binary-listing 'top=listen-address-$LISTEN_ADDRESS_VERSION-linux-x86_64 && cd "$LISTEN_ADDRESS_BUILD/tests/archives/one" && listing $top.tar.gz && sha256sum $top.tar.gz | cmp - $top.tar.gz.sha256 && echo "TOP.tar.gz.sha256 as sha256sum writes it"' "drwxr-xr-x 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/\ndrwxr-xr-x 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/bin/\n-rwxr-xr-x 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/bin/listen-address\ndrwxr-xr-x 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/share/\ndrwxr-xr-x 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/share/doc/\ndrwxr-xr-x 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/share/doc/listen-address/\n-rw-r--r-- 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/share/doc/listen-address/CHANGELOG.md\n-rw-r--r-- 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/share/doc/listen-address/LICENSE\n-rw-r--r-- 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/share/doc/listen-address/README.md\n-rw-r--r-- 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/share/doc/listen-address/listen-address.spdx.json\ndrwxr-xr-x 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/share/man/\ndrwxr-xr-x 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/share/man/man1/\n-rw-r--r-- 0/0 $LISTEN_ADDRESS_DATE 00:00:00 TOP/share/man/man1/listen-address.1\nTOP.tar.gz.sha256 as sha256sum writes it\n" '' 0
# The binary archive holds just what an install with --strip puts in
# place, and its SPDX document; the source archive, a control, does not.
needs tar gzip
uses archives
testcmd archives-binary 'one="$LISTEN_ADDRESS_BUILD/tests/archives/one" && top=listen-address-$LISTEN_ADDRESS_VERSION-linux-x86_64 && cmake --install "$one" --prefix "$PWD/installed/$top" --strip --component program >/dev/null && for archive in $top listen-address-$LISTEN_ADDRESS_VERSION; do mkdir $archive && tar -xzf "$one/$archive.tar.gz" -C $archive && rm -f $archive/$top/share/doc/listen-address/listen-address.spdx.json && if diff -r installed $archive >/dev/null; then echo "$archive: as installed"; else echo "$archive: not as installed"; fi; done' "listen-address-$LISTEN_ADDRESS_VERSION-linux-x86_64: as installed\nlisten-address-$LISTEN_ADDRESS_VERSION: not as installed\n" '' 0
# The binary archive's SPDX document names the program, its version and
# licence, with the archived file's checksum, and the packages of the parts
# linked into it with their versions as installed here: just the parts
# that the file's own link map names, the objects it loaded and each
# archive that it took a member of. It is dated as the archive is.
needs tar gzip jq sha256sum realpath dpkg-query
uses archives
testcmd archives-spdx-document 'one="$LISTEN_ADDRESS_BUILD/tests/archives/one" && top=listen-address-$LISTEN_ADDRESS_VERSION-linux-x86_64 && doc=$top/share/doc/listen-address/listen-address.spdx.json && tar -xzf "$one/$top.tar.gz" && sum=$(sha256sum <$top/bin/listen-address) && jq -r ".spdxVersion, (.packages[0] | .name + \" \" + .versionInfo + \" \" + .licenseDeclared + \" \" + .checksums[0].checksumValue)" $doc | sed "s/ ${sum%% *}\$/, of the archived program/" && jq -r ".packages[1:][] | .name + \" \" + .versionInfo" $doc | while read -r name version; do [ "$version" = "$(dpkg-query -W -f="\${Version}" "$name")" ] && echo "$name, as installed"; done && jq -r ".packages[1:][] | .comment | ltrimstr(\"linked in: \") | split(\", \")[] | sub(\" [(][0-9]+ members[)]\$\"; \"\")" $doc | sort >documented && awk "/^Archive member included/ { on = 1; next } /^[A-Z]/ { on = 0 } on && /^\\// { sub(/\\(.*/, \"\"); taken[\$0] = 1 } /^LOAD \\// && (\$2 !~ /\\.a\$/ || \$2 in taken) { print \$2 }" "$one/listen-address.map" | xargs realpath | sort | diff - documented && echo "the parts that the link map names" && for dated in "" dated/; do tar -xzOf "$one/$dated$top.tar.gz" $doc | jq -r .creationInfo.created; done' "SPDX-2.3\nlisten-address $LISTEN_ADDRESS_VERSION MIT, of the archived program\n$libc_package, as installed\nlibgcc-12-dev, as installed\nthe parts that the link map names\n${LISTEN_ADDRESS_DATE}T00:00:00Z\n2001-09-09T01:46:40Z\n" '' 0
# Where no package database says where a part comes from, each is a
# package of its own, of no known version.
static_only
needs jq
testcmd spdx-document-without-dpkg 'PATH=/nonexistent "$(command -v cmake)" -D PROGRAM="$LISTEN_ADDRESS_PROGRAM" -D NAME=bin/listen-address -D MAP="$LISTEN_ADDRESS_PROGRAM.map" -D VERSION=1.2.3 -D DATE=2026-01-02 -D OUT=document.json -P "$LISTEN_ADDRESS_SOURCE/release/sbom.cmake" && jq -r ".packages[1:][] | .versionInfo + \", \" + (.comment | test(\"^linked in: [^,]*\$\") | if . then \"one part\" else \"more\" end)" document.json | sort -u' 'NOASSERTION, one part\n' '' 0
# The source archive holds just the tracked files and VERSION, owned by
# 0/0 with no names and stamped with midnight UTC of the release date.
needs git tar gzip repository
uses archives
testcmd archives-source 'archive="$LISTEN_ADDRESS_BUILD/tests/archives/one/listen-address-$LISTEN_ADDRESS_VERSION.tar.gz" && listing "$archive" >entries && awk "{ print \$2, \$3, \$4 }" entries | sort -u && { git -C "$LISTEN_ADDRESS_SOURCE" -c core.quotePath=false ls-files && echo VERSION; } | LC_ALL=C sort >tracked && awk "\$1 !~ /^d/ { sub(/^TOP\//, \"\", \$5); print \$5 }" entries | LC_ALL=C sort | diff tracked - && echo "the tracked files and VERSION"' "0/0 $LISTEN_ADDRESS_DATE 00:00:00\nthe tracked files and VERSION\n" '' 0
# A clone with a file git does not track and a build tree inside packs
# neither (tests/clone.sh).
needs git tar gzip repository
slow
testcmd archives-source-of-a-clone 'sh "$LISTEN_ADDRESS_SOURCE/tests/clone.sh"' 'packed: the tracked files and VERSION\nleft out: the build tree, untracked.txt\n' '' 0
# As root, the user nobody makes the same archives from the source archive
# (tests/unprivileged.sh).
needs root setpriv tar gzip
slow
uses archives
testcmd archives-unprivileged 'sh "$LISTEN_ADDRESS_SOURCE/tests/unprivileged.sh" "$LISTEN_ADDRESS_BUILD/tests/archives"' "$binary_archive: same bytes\n$binary_archive.sha256: same bytes\n$source_archive: same bytes\n$source_archive.sha256: same bytes\n$binary_archive entries owned by 0/0\n$source_archive entries owned by 0/0\n" '' 0

# The archives' trees go once every row that reads them has run.
cleans archives
testcmd archives-clean 'rm -rf "$LISTEN_ADDRESS_BUILD/tests/archives" && [ ! -e "$LISTEN_ADDRESS_BUILD/tests/archives" ]' '' '' 0

label shipped

needs root chroot
testcmd runs-in-an-empty-root 'mkdir root && cp "$(command -v listen-address)" root && chroot root /listen-address' 'tcp\n:80\n' '' 0
needs root chroot
testcmd dynamic-build-cannot-run-in-an-empty-root 'mkdir root && cp "$(command -v listen-address-unhardened)" root && chroot root /listen-address-unhardened' '' "chroot: failed to run command '/listen-address-unhardened': No such file or directory\n" 127
needs qemu-x86_64
testcmd runs-on-a-baseline-cpu 'qemu-x86_64 -cpu Opteron_G1 "$(command -v listen-address)"' 'tcp\n:80\n' '' 0
needs qemu-x86_64
testcmd avx2-is-refused-on-a-baseline-cpu 'arrange -- qemu-x86_64 -cpu Opteron_G1 "$(command -v avx2-probe)"' '' 'qemu: uncaught target signal 4 (Illegal instruction) - core dumped\n' 132
needs qemu-x86_64
testcmd avx2-runs-where-it-exists 'qemu-x86_64 -cpu max "$(command -v avx2-probe)"' '' '' 0
# The file as readelf and objdump read it (elf, code and cxx in
# tests/readers.sh), each property beside a control that lacks it: the
# program built without its hardening, linked with the IBT and SHSTK
# marking forced on, or a program linked with the C++ runtime library.
quote 'The executable is a static position-independent executable, with no program interpreter and no shared library'
needs readelf
testcmd static-pie 'elf listen-address type interpreter libraries' 'type: DYN PIE\ninterpreter: none\nshared libraries: none\n' '' 0
needs readelf
testcmd static-pie-control 'elf listen-address-unhardened type interpreter libraries' 'type: EXEC\ninterpreter: /lib64/ld-linux-x86-64.so.2\nshared libraries: libc.so.6\n' '' 0
quote 'full RELRO, a non-executable stack and the strong stack protector.'
needs readelf objdump
testcmd full-relro-non-executable-stack-stack-protector 'elf listen-address relro stack; code listen-address | grep canary' 'relro: full\nstack: RW\nown code checks the stack canary: yes\n' '' 0
needs readelf objdump
testcmd full-relro-non-executable-stack-stack-protector-control 'elf listen-address-unhardened relro stack; code listen-address-unhardened | grep canary' 'relro: none\nstack: RWE\nown code checks the stack canary: no\n' '' 0
# The readers' own controls: RELRO bound lazily is partial; the canary is
# looked for in the program's own code alone, where the probe's C++
# runtime checks it in many places.
needs readelf objdump
testcmd relro-and-canary-readers-control 'elf listen-address-partial-relro relro; code cxx-runtime-probe 2>/dev/null | grep canary' 'relro: partial\nown code checks the stack canary: no\n' '' 0
# And each reads what it is after alone: a canary that only a function of
# the program's own checks, not main; a std:: function that is the C++
# runtime's one mark in the file.
needs readelf objdump
testcmd canary-and-runtime-readers-control 'code own-canary-probe | grep canary; cxx std-symbol-probe | grep runtime' 'own code checks the stack canary: yes\nC++ runtime: yes\n' '' 0
# RELRO at run time, from the process's own mappings while it sleeps on a
# full pipe: musl's start-up leaves it to the program. Where the region is
# read-only, the file is mapped in five parts; without RELRO, in four.
testcmd relro-at-run-time 'arrange 1=full-pipe maps=yes -- listen-address' 'tcp\n:80\n' "$drained"'arrange: its own file was mapped r--p r-xp r--p r--p rw-p\n' 0
testcmd relro-at-run-time-control 'arrange 1=full-pipe maps=yes -- listen-address-unhardened' 'tcp\n:80\n' "$drained"'arrange: its own file was mapped r--p r-xp r--p rw-p\n' 0
# arrange's settings take effect: the timer slack, and a command run as
# many times as asked.
testcmd arrange-settings-take-effect 'arrange slack=12345 -- cat /proc/self/timerslack_ns && arrange times=3 -- sh -c "echo >>runs" && wc -l <runs' '12345\n3\n' '' 0
# A sandbox that refuses mprotect leaves musl's RELRO region writable, and
# the program runs on: the region merges with the data after it.
quote 'A refused mprotect leaves musl'"'"'s RELRO region writable and the program running; glibc'"'"'s start-up exits with status 127.'
only musl
needs strace
testcmd relro-refused 'arrange 1=full-pipe maps=yes -- strace -o /dev/null -e inject=mprotect:error=EPERM listen-address' 'tcp\n:80\n' "$drained"'arrange: its own file was mapped r--p r-xp r--p rw-p\n' 0
only glibc
needs strace
testcmd relro-refused-glibc 'strace -o /dev/null -e inject=mprotect:error=EPERM listen-address' '' ': error while loading shared libraries: cannot apply additional memory protection after relocation: Operation not permitted\n' 127
# A copy that is set-user-ID to nobody, ./copy, runs under secure execution
# when root runs it; where the kernel does not make it so (a file system
# mounted nosuid), these fail.
setuid_copy() { cp "$(command -v listen-address)" copy && chown nobody copy && chmod u+s copy; }
quote 'Under secure execution (set-user-ID, set-group-ID, file capabilities), musl'"'"'s start-up opens /dev/null on a closed descriptor 0, 1 or 2, so a closed standard output takes the lines, with status 0, and under an RLIMIT_NOFILE below 3 it ends the process by SIGSEGV;'
only musl
needs root
testcmd secure-execution-output-closed 'setuid_copy && ./copy >&-' '' '' 0
only musl
needs root prlimit
testcmd secure-execution-descriptor-limit 'setuid_copy && exec prlimit --nofile=2 ./copy' '' '' 139
quote 'glibc'"'"'s opens it read-only, so the write fails with "Bad file descriptor", and runs under that limit where descriptors 0, 1 and 2 are open'
only glibc
needs root
testcmd secure-execution-output-closed-glibc 'setuid_copy && ./copy >&-' '' 'listen-address: write error: Bad file descriptor\n' 1
only glibc
needs root prlimit
testcmd secure-execution-descriptor-limit-glibc 'setuid_copy && prlimit --nofile=2 ./copy' 'tcp\n:80\n' '' 0
quote 'but ends the process by SIGSEGV where one that is closed is at or above it.'
only glibc
needs root prlimit
testcmd secure-execution-closed-descriptor-limit-glibc 'setuid_copy && exec prlimit --nofile=1:1 ./copy >&-' '' '' 139
# Under secure execution with a descriptor closed, in a root that has no
# /dev (exec, so that no shell reports the signal).
quote 'Either ends the process by SIGSEGV where a descriptor 0, 1 or 2 is closed and /dev/null cannot be opened, as in a root without /dev.'
needs root chroot
testcmd secure-execution-without-dev-null 'mkdir root && cp "$(command -v listen-address)" root/copy && chown nobody root/copy && chmod u+s root/copy && chroot root /copy && exec chroot root /copy >&-' 'tcp\n:80\n' '' 139
# The limit on the data segment, which the start-up needs 8 KiB of: it
# runs under 8 KiB, and is ended by SIGSEGV under a byte less (exec, so
# that no shell reports the signal).
quote 'before any write, under an RLIMIT_DATA below 8 KiB'
only musl
needs prlimit
testcmd data-limit 'prlimit --data=8192 listen-address && exec prlimit --data=8191 listen-address' 'tcp\n:80\n' '' 139
# Twenty runs with an empty environment, each where the kernel placed its
# stack.
quote 'from 12 KiB on, with an empty environment, it never does.'
only musl
needs prlimit
testcmd stack-limit 'for run in $(seq 20); do env -i "$(command -v prlimit)" --stack=12288 "$(command -v listen-address)"; echo "status $?"; done | sort | uniq -c' '     20 :80\n     20 status 0\n     20 tcp\n' '' 0
quote 'whose start-up needs a stack limit of 16 KiB'
only glibc
needs prlimit
testcmd stack-limit-glibc 'for run in $(seq 20); do env -i "$(command -v prlimit)" --stack=16384 "$(command -v listen-address)"; echo "status $?"; done | sort | uniq -c' '     20 :80\n     20 status 0\n     20 tcp\n' '' 0
# What the link took: musl's start files and C library, GCC's own (in the
# directory that the C compiler names, shown as GCC), and the program (its
# object shown without the directory of a multi-config build's
# configuration); nothing of libstdc++ or glibc.
only musl
testcmd linked-with-musl-alone 'gcc=$(dirname "$("$LISTEN_ADDRESS_CC" -print-file-name=libgcc.a)") && sed -n "s/^LOAD //p" "$LISTEN_ADDRESS_PROGRAM.map" | sed "s|^$gcc/|GCC/|; s|^\\(CMakeFiles/listen-address.dir/\\).*/|\\1|"' '/usr/lib/x86_64-linux-musl/rcrt1.o\n/usr/lib/x86_64-linux-musl/crti.o\nGCC/crtbeginS.o\nCMakeFiles/listen-address.dir/test.cpp.o\n/usr/lib/x86_64-linux-musl/libc.a\nGCC/libgcc.a\nGCC/crtendS.o\n/usr/lib/x86_64-linux-musl/crtn.o\n' '' 0
quote 'Its own functions that can be reached indirectly begin with endbr64, but the file claims no IBT or SHSTK protection'
needs readelf objdump
testcmd own-code-for-control-flow-protection 'code listen-address | grep -v canary; elf listen-address x86' 'compiled with -fcf-protection=full\nmain begins with endbr64\nx86 features: none\n' '' 0
needs readelf objdump
testcmd own-code-for-control-flow-protection-control 'code listen-address-unhardened | grep -v canary; elf listen-address-cet-marked x86' 'compiled without -fcf-protection=full\nmain begins with push\nx86 features: IBT, SHSTK\n' '' 0
# Packed relative relocations keep glibc's start-up at its floor; musl
# cannot apply them, and its file has a few relative relocations (4, or 9
# in a Debug build).
only glibc
needs readelf
testcmd packed-relative-relocations 'elf listen-address relr; elf listen-address-unhardened relr' 'packed relative relocations: yes\npacked relative relocations: no\n' '' 0
only musl
needs readelf
testcmd few-relative-relocations-musl 'elf listen-address relr; n=$(readelf --relocs "$(command -v listen-address)" | grep -c R_X86_64_RELATIVE) && [ "$n" -lt 16 ] && echo "relative relocations: fewer than 16"' 'packed relative relocations: no\nrelative relocations: fewer than 16\n' '' 0
# None of the C++ runtime's code, and no static initialiser beyond the C
# library's one; a program that throws, linked as C++ programs are, has both.
needs readelf
testcmd no-cxx-runtime 'cxx listen-address; cxx cxx-runtime-probe' 'C++ runtime: none\nstatic initialisers: 1\nC++ runtime: yes\nstatic initialisers: 2\n' '' 0
quote "Packaging Metadata: {\"name\":\"listen-address\",\"version\":\"$LISTEN_ADDRESS_VERSION\"}"
needs readelf
testcmd package-note 'elf listen-address package; elf listen-address-unhardened package' "package note: {\"name\":\"listen-address\",\"version\":\"$LISTEN_ADDRESS_VERSION\"}\npackage note: none\n" '' 0

# A tree configured with no build type is built as Release; and one that
# asks for musl where musl-dev is missing (hidden in a mount namespace
# here) is refused.
slow
testcmd default-build-type 'cmake -C "$LISTEN_ADDRESS_TREES_INIT" -U CMAKE_BUILD_TYPE -S "$LISTEN_ADDRESS_SOURCE" -B b -D BUILD_TESTING=OFF >/dev/null && sed -n "s/^CMAKE_BUILD_TYPE:STRING=//p" b/CMakeCache.txt' 'Release\n' '' 0
# The trees' settings reach a tree whole, as configure wrote them, and a
# later -D overrides one: a tree configured with flags that hold quotes,
# spaces and brackets writes its own, which a third tree takes.
slow
testcmd trees-take-the-settings-whole 'cmake -C "$LISTEN_ADDRESS_TREES_INIT" -S "$LISTEN_ADDRESS_SOURCE" -B b -D "CMAKE_CXX_FLAGS=-DQUOTED=\"a b\" -DBRACKETS=]]" -D "CMAKE_C_FLAGS=-DENDS=]" >/dev/null && cmake -C b/tests/trees-init.cmake -S "$LISTEN_ADDRESS_SOURCE" -B c -D BUILD_TESTING=OFF -D CMAKE_EXE_LINKER_FLAGS=-Wl,-O1 >/dev/null && grep -E "^CMAKE_(C|CXX|EXE_LINKER)_FLAGS:" c/CMakeCache.txt' 'CMAKE_CXX_FLAGS:STRING=-DQUOTED="a b" -DBRACKETS=]]\nCMAKE_C_FLAGS:STRING=-DENDS=]\nCMAKE_EXE_LINKER_FLAGS:STRING=-Wl,-O1\n' '' 0
only musl
needs root unshare mount-namespace
slow
testcmd musl-asked-for-but-missing 'unshare --mount sh -c "mount -t tmpfs none /usr/lib/x86_64-linux-musl && { cmake -C \"\$LISTEN_ADDRESS_TREES_INIT\" -S \"\$LISTEN_ADDRESS_SOURCE\" -B b -D LISTEN_ADDRESS_LIBC=musl -D BUILD_TESTING=OFF >/dev/null 2>err; echo \$?; }" && grep -x "  LISTEN_ADDRESS_LIBC=musl, but musl-dev is not installed (Debian: musl-dev)" err' '1\n  LISTEN_ADDRESS_LIBC=musl, but musl-dev is not installed (Debian: musl-dev)\n' '' 0

# The file is linked with the C library asked for, or else with musl where
# musl-dev is installed, as its notes show: glibc's start files carry an
# ABI tag, musl's none.
needs readelf
testcmd linked-with-the-c-library-chosen 'want=${LISTEN_ADDRESS_LIBC_ASKED:-glibc}; [ -n "$LISTEN_ADDRESS_LIBC_ASKED" ] || [ ! -e /usr/lib/x86_64-linux-musl/libc.a ] || want=musl; got=musl; readelf --notes "$LISTEN_ADDRESS_PROGRAM" | grep -q NT_GNU_ABI_TAG && got=glibc; [ "$got" = "$want" ] && echo "linked with the C library chosen"' 'linked with the C library chosen\n' '' 0
# What the rows take for the C library asked for is what configure was
# given, the cache's own entry (none where none was), not what it chose.
testcmd c-library-asked-for-as-given 'asked=$(sed -n "s/^LISTEN_ADDRESS_LIBC:[A-Z]*=//p" "$LISTEN_ADDRESS_BUILD/CMakeCache.txt") && [ "$asked" = "$LISTEN_ADDRESS_LIBC_ASKED" ] && echo "the C library asked for is the one given"' 'the C library asked for is the one given\n' '' 0
# The program is the same bytes wherever, whenever and by whomever it is
# built (tests/reproducible.sh), in the archives' trees and as here.
needs readelf diffoscope tar gzip
slow
uses archives
testcmd reproducible-trees 'sh "$LISTEN_ADDRESS_SOURCE/tests/reproducible.sh" "$LISTEN_ADDRESS_BUILD/tests/archives"' "the archives' trees: same bytes\ntwo Debug builds: same bytes\nlinked with a search path of its own directory: other bytes: debug-a/build/listen-address, elsewhere/debug-bb/out/debug/listen-address\ndiffoscope names debug-a\ndiffoscope names elsewhere/debug-bb\n" '' 0
# This build's program, against the first tree's, configured alike.
uses archives
testcmd reproducible-this-build 'same "$LISTEN_ADDRESS_BUILD/tests/archives/one/listen-address" "$LISTEN_ADDRESS_PROGRAM"' 'same bytes\n' '' 0

label install

quote 'An install puts these in place under its prefix, such as /usr/local: bin/listen-address the program share/man/man1/listen-address.1 this page share/doc/listen-address/LICENSE the licence share/doc/listen-address/README.md the README'"'"'s part for users share/doc/listen-address/CHANGELOG.md what changed in each version'
testcmd installed-files 'cmake --install "$LISTEN_ADDRESS_BUILD" --prefix "$PWD/p" --component program >/dev/null && cd p && find . ! -type d | LC_ALL=C sort' './bin/listen-address\n./share/doc/listen-address/CHANGELOG.md\n./share/doc/listen-address/LICENSE\n./share/doc/listen-address/README.md\n./share/man/man1/listen-address.1\n' '' 0
testcmd installed-as-built 'cmake --install "$LISTEN_ADDRESS_BUILD" --config "$LISTEN_ADDRESS_BUILD_TYPE" --prefix "$PWD/p" --component program >/dev/null && cd p && cmp bin/listen-address "$LISTEN_ADDRESS_PROGRAM" && cmp share/man/man1/listen-address.1 "$LISTEN_ADDRESS_BUILD/listen-address.1" && cd share/doc/listen-address && cmp README.md "$LISTEN_ADDRESS_BUILD/doc/README.md" && cmp LICENSE "$LISTEN_ADDRESS_SOURCE/LICENSE" && cmp CHANGELOG.md "$LISTEN_ADDRESS_SOURCE/CHANGELOG.md"' '' '' 0
testcmd readme-installed-is-the-part-above-the-marker 'grep -c "^<!-- source tree only -->\$" "$LISTEN_ADDRESS_SOURCE/README.md" && sed "/^<!-- source tree only -->\$/,\$d" "$LISTEN_ADDRESS_SOURCE/README.md" | sed -e :a -e "/^\\n*\$/{\$d;N;ba" -e "}" | cmp - "$LISTEN_ADDRESS_BUILD/doc/README.md"' '1\n' '' 0
needs objdump
testcmd install-strip-strips 'cmake --install "$LISTEN_ADDRESS_BUILD" --prefix "$PWD/p" --strip --component program >/dev/null && p/bin/listen-address && objdump --syms p/bin/listen-address | grep symbols' 'tcp\n:80\nno symbols\n' '' 0
testcmd install-under-destdir 'DESTDIR="$PWD/s" cmake --install "$LISTEN_ADDRESS_BUILD" --prefix /usr/local --component program >/dev/null && ls s && s/usr/local/bin/listen-address' 'usr\ntcp\n:80\n' '' 0
slow
testcmd uninstall-with-an-absolute-directory 'cmake -C "$LISTEN_ADDRESS_TREES_INIT" -S "$LISTEN_ADDRESS_SOURCE" -B b -D CMAKE_INSTALL_MANDIR=/opt/man >/dev/null && cmake --build b --target listen-address >/dev/null && DESTDIR="$PWD/s" cmake --install b --prefix /usr --component program >/dev/null && ls s && cmake -D PREFIX=/usr -D DESTDIR="$PWD/s" -P b/uninstall.cmake >/dev/null && find s ! -type d' 'opt\nusr\n' '' 0
testcmd uninstall-keeps-a-file-it-did-not-install 'cmake --install "$LISTEN_ADDRESS_BUILD" --prefix "$PWD/p" --component program >/dev/null && echo mine >p/share/doc/listen-address/notes.txt && cmake -D PREFIX="$PWD/p" -P "$LISTEN_ADDRESS_BUILD/uninstall.cmake" >/dev/null && cd p && find . ! -type d' './share/doc/listen-address/notes.txt\n' '' 0
# Uninstall after the steps a user may take, in any order (tests/uninstall.sh).
slow
testcmd uninstall 'sh "$LISTEN_ADDRESS_SOURCE/tests/uninstall.sh"' "installed under a: 5 files
status 0: -- Removed: a/bin/listen-address
left under a: 0 files
b: untouched
status 1: uninstall: nothing of listen-address is installed under a; nothing was removed
status 1: uninstall: a/share/doc/listen-address/README.md changed since this build, of version ${LISTEN_ADDRESS_VERSION-}, installed it; nothing was removed. Remove the files by hand if you no longer want them:
by hand: a/bin/listen-address a/share/doc/listen-address/CHANGELOG.md a/share/doc/listen-address/LICENSE a/share/doc/listen-address/README.md a/share/man/man1/listen-address.1
status 1: uninstall: the install under a is of version 0.9.9, not of this build's ${LISTEN_ADDRESS_VERSION-} (not this build's: a/share/doc/listen-address/README.md, a/share/man/man1/listen-address.1); nothing was removed. Uninstall it with the uninstall.cmake of a build of 0.9.9, or by hand:
by hand: a/bin/listen-address a/share/doc/listen-address/CHANGELOG.md a/share/doc/listen-address/LICENSE a/share/doc/listen-address/README.md a/share/man/man1/listen-address.1
status 1: uninstall: the install under a is not whole (missing: a/bin/listen-address); nothing was removed. Remove what is left of it by hand:
by hand: a/share/doc/listen-address/CHANGELOG.md a/share/doc/listen-address/LICENSE a/share/doc/listen-address/README.md a/share/man/man1/listen-address.1
status 0: -- Removed: b/usr/local/bin/listen-address
left under b: 0 files
status 0: -- Removed: b/usr/local/bin/listen-address
left under b: 0 files
status 1: uninstall: cannot list what this build installs, since installing it afresh under unbuilt/uninstall-scratch-RUN failed; nothing was removed. It said:
install_manifest.txt: unchanged
" '' 0

# The version, as release/version.cmake names a tree: from the newest
# release heading of its CHANGELOG.md, where a heading that almost matches
# one is refused rather than passed over; from an archive's own VERSION;
# from git, for every kind of git tree (tests/history.sh).
label version
testcmd version-from-the-newest-release 'printf "# Changelog\n\n## [Unreleased]\n\n## [2.3.4] - 2028-02-29\n\n- b\n\n## [1.0.0] - 2026-01-01\n" >CHANGELOG.md && version .' '2.3.4-unknown 2028-02-29\n' "Named 2.3.4-unknown: the tree has neither git, nor an archive's VERSION, nor the commit of an export to show how it stands to 2.3.4\n" 0
testcmd version-refuses-what-is-no-release 'for heading in "– 2027-02-03" "- 2026-12-2" "- 2026-13-01" "- 2026-00-10" "- 2026-01-32" "- 2026-01-00"; do printf "## [2.3.4] %s\n\n## [1.0.0] - 2026-01-01\n" "$heading" >CHANGELOG.md && version .; done && printf "## [Unreleased]\n" >CHANGELOG.md && version .' 'refused: ./CHANGELOG.md: not a release heading as "## [X.Y.Z] - YYYY-MM-DD": ## [2.3.4] – 2027-02-03\nrefused: ./CHANGELOG.md: not a release heading as "## [X.Y.Z] - YYYY-MM-DD": ## [2.3.4] - 2026-12-2\nrefused: ./CHANGELOG.md: not a release heading as "## [X.Y.Z] - YYYY-MM-DD": ## [2.3.4] - 2026-13-01\nrefused: ./CHANGELOG.md: not a release heading as "## [X.Y.Z] - YYYY-MM-DD": ## [2.3.4] - 2026-00-10\nrefused: ./CHANGELOG.md: not a release heading as "## [X.Y.Z] - YYYY-MM-DD": ## [2.3.4] - 2026-01-32\nrefused: ./CHANGELOG.md: not a release heading as "## [X.Y.Z] - YYYY-MM-DD": ## [2.3.4] - 2026-01-00\nrefused: ./CHANGELOG.md names no release as "## [X.Y.Z] - YYYY-MM-DD"\n' '' 0
# Neither git nor VERSION shows what a tree is, nor release/commit as a
# clone has it, but as git archive writes it, it names the commit; an unpacked
# archive's VERSION names it as it stands, with its date, a -dirty one
# -dirty once.
testcmd version-of-a-tree-without-git 'printf "## [1.2.3] - 2026-01-02\n" >CHANGELOG.md && mkdir release && echo "\$Format:%H %cs\$" >release/commit && version . && echo "0123abcdef0123abcdef0123abcdef0123abcdef 2026-01-07" >release/commit && version . && for mark in "1.2.3 2026-01-02" "1.2.3-2-g0123abc-dirty 2026-01-05" "1.2.3-unknown 2026-01-02" "1.2.3"; do echo "$mark" >VERSION && version .; done' "1.2.3-unknown 2026-01-02\n1.2.3-unknown-g0123abc 2026-01-07\n1.2.3 2026-01-02\n1.2.3-2-g0123abc-dirty 2026-01-05\n1.2.3-unknown 2026-01-02\nrefused: ./VERSION: not a version and a date: '1.2.3'\n" "Named 1.2.3-unknown: the tree has neither git, nor an archive's VERSION, nor the commit of an export to show how it stands to 1.2.3\n" 0
# The commit that adds the heading, and any past it with its distance; a
# commit at the edge of a shallow history cannot show that it added the
# heading, even the release commit itself; a file git does not track is
# no change, an edit is; git archive writes the commit into an export.
needs git
testcmd version-of-each-kind-of-git-tree 'sh "$LISTEN_ADDRESS_SOURCE/tests/history.sh" && git -C untracked status --porcelain && for tree in release past shallow shallow-release untracked edited exported; do printf "%s: " $tree && version $tree; done' '?? untracked.txt\nrelease: 1.2.3 2026-01-02\npast: 1.2.3-2-g21bc551 2026-01-02\nshallow: 1.2.3-unknown-g21bc551 2026-01-02\nshallow-release: 1.2.3-unknown-gf177d4b 2026-01-02\nuntracked: 1.2.3 2026-01-02\nedited: 1.2.3-0-gf177d4b-dirty 2026-01-02\nexported: 1.2.3-unknown-g21bc551 2026-01-02\n' '' 0
# This tree's release/commit is the line that git archive fills in, as its
# attribute says.
needs git repository
testcmd version-of-an-export 'git -C "$LISTEN_ADDRESS_SOURCE" check-attr export-subst release/commit && grep -cxF "\$Format:%H %cs\$" "$LISTEN_ADDRESS_SOURCE/release/commit"' 'release/commit: export-subst: set\n1\n' '' 0
# Snapshots packed and unpacked (tests/snapshot.sh), where HASH is the
# commit's.
snapshot_archives='listen-address-9.9.9-2-gHASH-linux-x86_64.tar.gz listen-address-9.9.9-2-gHASH-linux-x86_64.tar.gz.sha256 listen-address-9.9.9-2-gHASH.tar.gz listen-address-9.9.9-2-gHASH.tar.gz.sha256'

needs git tar gzip repository
slow
testcmd version-of-snapshot 'sh "$LISTEN_ADDRESS_SOURCE/tests/snapshot.sh"' "first: $snapshot_archives
elsewhere/second: $snapshot_archives
listen-address-9.9.9-2-gHASH.tar.gz: same bytes
listen-address-9.9.9-2-gHASH.tar.gz.sha256: same bytes
listen-address-9.9.9-2-gHASH-linux-x86_64.tar.gz: same bytes
listen-address-9.9.9-2-gHASH-linux-x86_64.tar.gz.sha256: same bytes
listen-address: same bytes
VERSION: 9.9.9-2-gHASH 2026-01-03
packed before configure: status 2: package: the source tree is now 9.9.9-2-gHASH-dirty, but was configured as 9.9.9-2-gHASH: configure it again (cmake -S \"elsewhere/second\" -B \"elsewhere/second/build\") before packing
elsewhere/second: $(echo "$snapshot_archives" | sed 's/gHASH/gHASH-dirty/g')
test.cpp: packed
bench/README.md: left out
unpacked, its page: 9.9.9-2-gHASH-dirty 2026-01-03
unpacked, packed again: same bytes
lost: CONTRIBUTING.md
gained: tests/gained.txt
" '' 0

# The manual page: its outline, as man renders it and mandoc lints it, its
# examples run and the phrases quoted here held to it.
label docs
# Every section a reader looks for, and no block left open at the end of
# one: neither man nor mandoc warns of an open .RS or .EX, yet all the text
# after it renders unfilled. The control closes a block with the wrong
# request and leaves one open.
testcmd manual-page-outline 'outline "$LISTEN_ADDRESS_BUILD/listen-address.1"' 'NAME\nSYNOPSIS\nDESCRIPTION\nEXIT STATUS\nWRITING THE OUTPUT\nEXAMPLES\nDIAGNOSTICS\nENVIRONMENT\nFILES\nSECURITY CONSIDERATIONS\nCAVEATS\nSEE ALSO\n' '' 0
testcmd manual-page-outline-control 'sed -e "0,/^\\.EE\$/{//d}" -e "s/^\\.SH SEE ALSO\$/.EX\\n&/" "$LISTEN_ADDRESS_BUILD/listen-address.1" >broken.1 && outline broken.1 | grep -B1 "^ "' 'DESCRIPTION\n  .RE closes no block of its kind\n--\nCAVEATS\n  .EX still open\n' '' 0
# man and mandoc find no fault in the page, and one in a page with an
# unknown request.
needs man nroff
testcmd manual-page-man 'MANWIDTH=80 man --warnings -l "$LISTEN_ADDRESS_BUILD/listen-address.1" | sed -n "1p;\$p" | tr -s " "' "LISTEN-ADDRESS(1) General Commands Manual LISTEN-ADDRESS(1)\n$LISTEN_ADDRESS_VERSION $LISTEN_ADDRESS_DATE LISTEN-ADDRESS(1)\n" '' 0
needs man nroff
testcmd manual-page-man-control 'sed "s/^\\.SH EXIT STATUS/.blah\\n&/" "$LISTEN_ADDRESS_BUILD/listen-address.1" >broken.1 && MANWIDTH=80 man --warnings -l broken.1 2>&1 >/dev/null | sed "s/:[0-9]*:/:N:/"' "troff: <standard input>:N: warning: macro 'blah' not defined\n" '' 0
needs mandoc
testcmd manual-page-mandoc 'mandoc -Tlint -W warning "$LISTEN_ADDRESS_BUILD/listen-address.1"' '' '' 0
needs mandoc
testcmd manual-page-mandoc-control 'sed "s/^\\.SH EXIT STATUS/.blah\\n&/" "$LISTEN_ADDRESS_BUILD/listen-address.1" >broken.1 && mandoc -Tlint -W warning broken.1 | sed "s/:[0-9]*:[0-9]*:/:N:/"' 'mandoc: broken.1:N: ERROR: skipping unknown macro: .blah\n' '' 0
# The page's four examples, each as a reader pastes it into sh (the reader
# example): the script prints its line; the host, :: for every address,
# and the port reach python3 (a stub that prints its arguments: the real
# one would serve port 80); the socket unit is written with
# ListenStream=80 and passes systemd-analyze verify beside its service,
# where ListenStream=:80 is refused. The control has an escape that a
# reader would paste as it stands.
testcmd manual-page-examples-are-four 'for n in 1 2 3 4 5; do example $n >/dev/null && echo "example $n"; done; true' 'example 1\nexample 2\nexample 3\nexample 4\n' 'example: the page has no example 5\n' 0
testcmd manual-page-example-script 'example 1 >script.sh && sh script.sh' 'listening with tcp on :80\n' '' 0
testcmd manual-page-example-listener 'mkdir stubs && printf "%s\n" "#!/bin/sh" "for a; do echo \"\$a\"; done" >stubs/python3 && chmod +x stubs/python3 && { example 1 && example 2; } >script.sh && PATH="$PWD/stubs:$PATH" sh script.sh' 'listening with tcp on :80\n-m\nhttp.server\n--bind\n::\n80\n' '' 0
needs systemd-analyze
testcmd manual-page-example-socket-unit '{ example 1 && example 3; } >script.sh && sh script.sh && cat app.socket && printf "[Socket]\nListenStream=:80\n" >app.socket && systemd-analyze verify ./app.socket >/dev/null 2>&1; echo "with ListenStream=:80: $?"' 'listening with tcp on :80\n[Socket]\nListenStream=80\nwith ListenStream=:80: 1\n' '' 0
testcmd manual-page-example-control 'sed "s/^host=/\\\\fBhost=/" "$LISTEN_ADDRESS_BUILD/listen-address.1" >broken.1 && example 2 broken.1' '\\fBhost=${target%:*} port=${target##*:}\npython3 -m http.server --bind "${host:-::}" "$port"\n' 'example: an escape not undone here: \\fBhost=${target%:*} port=${target##*:}\n' 1
# The sandboxed service passes systemd-analyze verify with no word, run
# from the program as built, where a unit with a call that does not exist
# draws one; and its SystemCallFilter= allows the very calls listed for
# musl.
needs systemd-analyze
testcmd manual-page-example-service-unit 'example 4 | sed "s|=/usr/local/bin/listen-address\$|=$LISTEN_ADDRESS_PROGRAM|" >listen-address.service && systemd-analyze verify ./listen-address.service && sed -n "s/^SystemCallFilter=//p" listen-address.service | tr "\n" " " && echo && sed "s/tkill/tkill no_such_call/" listen-address.service >control.service && systemd-analyze verify ./control.service 2>&1 | grep -c no_such_call' "$(printf '%s' "$musl_calls" | tr -d ',;') \n1\n" '' 0
# Every phrase that a row quotes, and so proves, is the page's, as man
# renders it, and there are 20 or more; the control changes one.
needs man nroff
testcmd manual-page-quotes 'quotes="$LISTEN_ADDRESS_BUILD/tests/quotes.txt" && MANWIDTH=10000 man -E ascii -l "$LISTEN_ADDRESS_BUILD/listen-address.1" >page.txt && unquoted page.txt "$quotes" && awk "END { if (NR >= 20) print \"20 or more phrases quoted\" }" "$quotes"' '20 or more phrases quoted\n' '' 0
needs man nroff
testcmd manual-page-quotes-control 'MANWIDTH=10000 man -E ascii -l "$LISTEN_ADDRESS_BUILD/listen-address.1" | sed "s/53rd/54th/" >page.txt && unquoted page.txt "$LISTEN_ADDRESS_BUILD/tests/quotes.txt"' 'The 53rd such refusal in a row, after 52 pauses that add up to 3.007 seconds, is given up with a write error\n' '' 0
# An empty text holds no phrase, and is refused, not taken to hold them all.
testcmd manual-page-quotes-empty-control ': >page.txt && unquoted page.txt "$LISTEN_ADDRESS_BUILD/tests/quotes.txt"' '' 'unquoted: page.txt is empty\n' 1

# bench/startup in a quick form, a few timed runs: its table has a full
# row, each count and ratio, for each program it lists (busybox's printf
# aside, which only a machine with busybox has), the last a command given
# that prints the two lines only in an empty environment; and a program
# that prints nothing and exits 1 is named and fails the run.
label bench
needs valgrind strace readelf hyperfine taskset
slow
testcmd bench-startup 'printf "#!/bin/sh\n[ -z \"\$HOME\" ] && printf \"tcp\\\\n:80\\\\n\"\n" >only-when-empty && chmod +x only-when-empty && BUILD="$LISTEN_ADDRESS_BUILD" CONFIG="$LISTEN_ADDRESS_BUILD_TYPE" BUILT=yes RUNS=3 ROUNDS=1 "$LISTEN_ADDRESS_SOURCE/bench/startup" "$PWD/only-when-empty" | awk "NR > 1 && \$1 != \"busybox\" { line = \$0; full = 1; for (i = 0; i < 8; i++) if (!sub(/ +[0-9.]+\$/, \"\", line)) full = 0; print line (full ? \"\" : \": not a full row\") }" | sed "s|^$PWD/||"' 'listen-address\nlibc floor\nglibc build\nno-libc floor\nspawn only\ncoreutils printf\nonly-when-empty\n' '' 0
needs valgrind strace readelf hyperfine taskset
slow
testcmd bench-startup-control 'BUILD="$LISTEN_ADDRESS_BUILD" CONFIG="$LISTEN_ADDRESS_BUILD_TYPE" BUILT=yes RUNS=3 ROUNDS=1 "$LISTEN_ADDRESS_SOURCE/bench/startup" /bin/false >/dev/null' '' 'startup: /bin/false did not print the two lines and exit 0 with an empty environment\n' 1

# A directory bin/ of links to the given commands alone, for a PATH that
# lacks every other tool.
path_of() { mkdir -p bin && for tool; do ln -s "$(command -v "$tool")" bin/; done; }

# The runner itself: each row below is wrong in one thing it checks, and
# ctest must see the runner report it failed, or every row may be vacuous.
label e2e
fails
testcmd runner-sees-the-output 'listen-address' 'tcp\n:81\n' '' 0
fails
testcmd runner-sees-the-error-text 'listen-address >/dev/full' '' 'listen-address: write error: Bad file descriptor\n' 1
fails
testcmd runner-sees-the-status 'listen-address' 'tcp\n:80\n' '' 1
fails
testcmd runner-sees-a-missing-line-feed 'listen-address' 'tcp\n:80' '' 0
fails
testcmd runner-sees-a-missing-line-feed-in-the-error-text 'listen-address >/dev/full' '' 'listen-address: write error: No space left on device' 1
# A row that lacks a tool skips: it names the tool and its package, and
# exits 77, the one status that ctest takes for a skip.
testcmd runner-skips-a-row-that-lacks-a-tool 'path_of sh awk && printf "needs strace\ntestcmd lacking true \"\" \"\" 0\n" >t.sh && PATH="$PWD/bin" sh "$LISTEN_ADDRESS_SOURCE/tests/run_case.sh" ./t.sh lacking' 'SKIPPED: needs strace (Debian: strace)\n' '' 77
# Each row's needs are its own, and all of them are checked: a row after
# one that lacks a tool runs, and one that lacks the second of its needs
# skips, naming it.
testcmd runner-checks-every-need-of-each-row-alone 'path_of sh awk mktemp mkdir rm cmp && printf "%s\n" "needs strace" "testcmd first true \"\" \"\" 0" "testcmd second true \"\" \"\" 0" "needs sh strace" "testcmd third true \"\" \"\" 0" >t.sh && for row in second third; do PATH="$PWD/bin" sh "$LISTEN_ADDRESS_SOURCE/tests/run_case.sh" ./t.sh $row; echo $?; done' '0\nSKIPPED: needs strace (Debian: strace)\n77\n' '' 0
# A row that uses or cleans what another makes needs what that one needs,
# and skips with it.
testcmd runner-skips-the-users-of-what-a-skip-made 'path_of sh awk tr && printf "%s\n" "needs strace" "makes things" "testcmd maker true \"\" \"\" 0" "uses things" "testcmd user true \"\" \"\" 0" "cleans things" "testcmd cleaner true \"\" \"\" 0" >t.sh && PATH="$PWD/bin" sh "$LISTEN_ADDRESS_SOURCE/tests/run_case.sh" ./t.sh --skips' 'maker: needs strace (Debian: strace)\nuser: needs strace (Debian: strace)\ncleaner: needs strace (Debian: strace)\n' '' 0
# A table is refused where a row has another width, names a need that is no
# tool, calls a word that the runner does not know, as a misspelt flag is,
# names no C library in only, or uses what no row above makes. (A PATH of
# the system's alone, where sh finds no such word.)
testcmd runner-refuses-a-malformed-table 'for row in "testcmd a true \"\" \"\" 0 extra" "needs no-such-tool" "slwo" "only muls" "uses things"; do printf "%s\ntestcmd a true \"\" \"\" 0\n" "$row" >t.sh && PATH=/usr/bin:/bin sh "$LISTEN_ADDRESS_SOURCE/tests/run_case.sh" ./t.sh --list >/dev/null 2>err; echo "$? $(sed "s/.*: slwo:/slwo:/" err)"; done' '1 ./t.sh: a: 6 fields, where a row has 5: NAME COMMAND OUT ERR STATUS\n1 tests/tools: not a tool of the suite: no-such-tool\n127 slwo: not found\n1 ./t.sh: the first row: only muls: not a C library, musl or glibc\n1 ./t.sh: the first row: uses or cleans things, which no row above makes\n' '' 0
# Configure stops where the table is refused, in a writable copy of the
# sources.
slow
testcmd configure-refuses-a-malformed-table 'mkdir src && for f in CMakeLists.txt CHANGELOG.md LICENSE README.md VERSION listen-address.1.in test.cpp bench cmake release tests; do [ ! -e "$LISTEN_ADDRESS_SOURCE/$f" ] || cp -R "$LISTEN_ADDRESS_SOURCE/$f" src/; done && chmod -R u+w src && echo "testcmd lone true" >>src/tests/cases.sh && { cmake -C "$LISTEN_ADDRESS_TREES_INIT" -S src -B b >/dev/null 2>err; echo "configure: $?"; } && grep -o "/cases.sh: lone: .*" err' 'configure: 1\n/cases.sh: lone: 2 fields, where a row has 5: NAME COMMAND OUT ERR STATUS\n' '' 0
# A failing row's texts are shown as diff -u shows them, so that a line
# feed missing shows.
testcmd runner-reports-a-difference-as-diff-does 'printf "%s\n" "testcmd short \"printf tcp\" \"tcp\\\\n\" \"\" 0" >t.sh && sh "$LISTEN_ADDRESS_SOURCE/tests/run_case.sh" ./t.sh short' 'standard output, as wanted (-) and as written (+):\n@@ -1 +1 @@\n-tcp\n+tcp\n\\ No newline at end of file\nFAILED: printf tcp\n' '' 1
# A row starts in an empty directory, its HOME, with none of the caller's
# settings: git reads no configuration but the repository's, and CC, CXX,
# the flags, CMake's build type and generator and SOURCE_DATE_EPOCH are
# unset. The caller here has them all, as the command run outside the
# runner shows.
needs git
testcmd runner-keeps-the-callers-settings-from-a-row 'mkdir home && git config --file home/.gitconfig user.name caller && printf "%s\n" "show() {" "ls -A" "[ \"\$HOME\" = \"\$PWD\" ] && echo \"HOME is the row directory\"" "git config user.name" "env | grep -E \"^(CC|CXX|CFLAGS|CXXFLAGS|CPPFLAGS|LDFLAGS|CMAKE_BUILD_TYPE|CMAKE_GENERATOR|SOURCE_DATE_EPOCH|GIT_[A-Z_]*)=\" | sort" "}" >show.sh && printf "%s\n" ". ./show.sh" "testcmd settings show \"HOME is the row directory\\nGIT_CONFIG_GLOBAL=/dev/null\\nGIT_CONFIG_NOSYSTEM=1\\n\" \"\" 0" >t.sh && unset GIT_CONFIG_GLOBAL GIT_CONFIG_NOSYSTEM && export HOME="$PWD/home" GIT_AUTHOR_NAME=caller CC=cc CXX=c++ CPPFLAGS=-DX CFLAGS=-O0 CXXFLAGS=-O0 LDFLAGS=-s CMAKE_BUILD_TYPE=Debug CMAKE_GENERATOR=Ninja SOURCE_DATE_EPOCH=1 && (. ./show.sh && show) && sh "$LISTEN_ADDRESS_SOURCE/tests/run_case.sh" ./t.sh settings' 'home\nshow.sh\nt.sh\ncaller\nCC=cc\nCFLAGS=-O0\nCMAKE_BUILD_TYPE=Debug\nCMAKE_GENERATOR=Ninja\nCPPFLAGS=-DX\nCXX=c++\nCXXFLAGS=-O0\nGIT_AUTHOR_NAME=caller\nLDFLAGS=-s\nSOURCE_DATE_EPOCH=1\n' '' 0
# Every row of the table is registered but those of the other C library,
# and in the sanitizers' build those of the shipped file, and so are the
# sixteen units, as ctest's registration has them. (Not itself a row of
# the shipped file, or a build that left those out everywhere would leave
# it out too.)
needs googletest jq
testcmd every-row-registered 'other=glibc; [ "$LISTEN_ADDRESS_LIBC" = musl ] || other=musl; sh "$LISTEN_ADDRESS_SOURCE/tests/run_case.sh" "$LISTEN_ADDRESS_SOURCE/tests/cases.sh" --list | awk -v other="libc=$other" -v sanitized="$LISTEN_ADDRESS_SANITIZED" "index(\$3, other) == 0 && !(sanitized == \"yes\" && (\$2 == \"shipped\" || \$3 ~ /(^|,)static(,|\$)/)) { print \$1 }" | sort >table && ctest --test-dir "$LISTEN_ADDRESS_BUILD" -C "$LISTEN_ADDRESS_BUILD_TYPE" --show-only=json-v1 >registration && jq -r ".tests[] | select(.properties[]? | select(.name == \"LABELS\") | .value | index(\"unit\") | not) | .name" registration | sort >registered && diff table registered && jq "[.tests[] | select(.properties[]? | select(.name == \"LABELS\") | .value | index(\"unit\"))] | length" registration' '16\n' '' 0
# Every test, row or unit, has 77 for its skip where a skip may pass, and
# none has any where LISTEN_ADDRESS_REQUIRE_TOOLS makes each skip fail, as
# ctest's registration has it.
needs jq
testcmd skip-code-of-every-test 'ctest --test-dir "$LISTEN_ADDRESS_BUILD" -C "$LISTEN_ADDRESS_BUILD_TYPE" --show-only=json-v1 | jq -r ".tests[] | [.properties[]? | select(.name == \"SKIP_RETURN_CODE\") | .value | tostring] | if length == 0 then \"none\" else join(\" \") end" | sort -u | sed "s/^/skip code: /"' "skip code: $skip_code\n" '' 0
# With every tool of tests/tools, as it installs them as root with apt, no
# row skips for want of a tool or of a library that the build finds, nor,
# as root, of root, so that a fault in what decides a skip cannot pass the
# test command unseen; what this machine cannot make, a namespace or a git
# repository, may still be missing. (Who is root is asked here, not of the
# runner's check under test.) The control: a row that lacks strace is
# named, and not for the repository that it lacks too.
needs every-tool
testcmd nothing-lacks-with-every-tool 'sh "$LISTEN_ADDRESS_SOURCE/tests/run_case.sh" "$LISTEN_ADDRESS_SOURCE/tests/cases.sh" --lacks >lacking && awk -v uid="$(id -u)" "uid != 0 && /^[a-z0-9-]*: needs root\$/ { next } { print }" lacking' '' '' 0
testcmd nothing-lacks-control 'mkdir -p src/tests && cp "$LISTEN_ADDRESS_SOURCE/tests/tools" src/tests/ && path_of sh awk tr && printf "%s\n" "needs strace repository" "testcmd lacking true \"\" \"\" 0" >t.sh && for mode in --skips --lacks; do LISTEN_ADDRESS_SOURCE="$PWD/src" PATH="$PWD/bin" sh "$LISTEN_ADDRESS_SOURCE/tests/run_case.sh" ./t.sh $mode; done' 'lacking: needs strace (Debian: strace), a git repository, which the source tree is not\nlacking: needs strace (Debian: strace)\n' '' 0
# The runner runs a row by hand from any directory, as CONTRIBUTING shows.
testcmd runner-runs-by-hand 'cd "$LISTEN_ADDRESS_SOURCE/tests" && env -i PATH="$PATH" sh run_case.sh cases.sh plain && cd / && env -i PATH="$PATH" sh "$OLDPWD/run_case.sh" "$OLDPWD/cases.sh" plain && env -i PATH="$PATH" sh "$OLDPWD/run_case.sh" "$OLDPWD/cases.sh" --list | grep -c "^plain e2e -\$"' '1\n' '' 0

# A scenario's step that fails ends it, with what the step printed, which
# a step that passes keeps to itself (tests/init.sh).
testcmd scenario-ends-at-a-failed-step 'printf "%s\n" ". \"\$LISTEN_ADDRESS_SOURCE/tests/init.sh\"" "quietly echo kept" "echo one" "quietly sh -c \"echo said; exit 3\"" "echo two" >scenario.sh && sh scenario.sh' 'one\n' 'failed with 3: sh -c echo said; exit 3\nsaid\n' 1

# Each label selects its rows: one of each. The sanitizers' build registers
# fewer.
static_only
needs jq
testcmd labels-select-their-rows 'for row in "unit:(WriteLine\\.AppendsOneLineFeed|unit_test)" e2e:plain shipped:static-pie install:installed-files version:version-from-the-newest-release docs:manual-page-outline archives:archives-make bench:bench-startup; do printf "%s " "${row%%:*}" && ctest --test-dir "$LISTEN_ADDRESS_BUILD" -C "$LISTEN_ADDRESS_BUILD_TYPE" --show-only=json-v1 -L "^${row%%:*}\$" -R "^${row#*:}\$" | jq ".tests | length"; done' 'unit 1\ne2e 1\nshipped 1\ninstall 1\nversion 1\ndocs 1\narchives 1\nbench 1\n' '' 0
