# SPDX-License-Identifier: MIT
#
# The program's behaviour, one case a row: testcmd NAME COMMAND OUT ERR
# STATUS, as tests/run_case.sh describes. Each row is a ctest test of its
# own. COMMAND finds on PATH the program, the tools of the build's table,
# and arrange (tests/arrange.cpp), which sets up what sh cannot. strace
# -e inject= makes the faults that no caller can arrange; strace can fail
# or fake only the calls that it traces, and takes one rule for each.
# calls and pauses (tests/run_case.sh) print the file trace that strace
# -o wrote, and pass on the status they are given. quote names the words of
# the manual page that the next row proves; manual-page-quotes holds each
# to the page.

label e2e

quote 'The output is these eight bytes: tcp :80'
quote 'Both lines were written.'
testcmd plain 'listen-address' 'tcp\n:80\n' '' 0
quote 'The program takes nothing from its arguments, which it ignores, from the standard input,'
testcmd arguments-are-ignored "listen-address --help -v udp://[::1]:53 ''" 'tcp\n:80\n' '' 0
testcmd standard-input-closed 'listen-address <&-' 'tcp\n:80\n' '' 0
quote 'What the program writes never depends on the environment.'
testcmd environment-empty 'env -i "$(command -v listen-address)"' 'tcp\n:80\n' '' 0

# Write errors: the diagnostic, status 1, and nothing more written.
quote 'A line could not be written. Nothing more is written to the standard output, and a diagnostic is written to the standard error'
quote 'listen-address: write error: No space left on device'
testcmd full-device 'listen-address >/dev/full' '' 'listen-address: write error: No space left on device\n' 1
testcmd output-closed 'listen-address >&-' '' 'listen-address: write error: Bad file descriptor\n' 1
testcmd output-read-only 'listen-address 1</dev/null' '' 'listen-address: write error: Bad file descriptor\n' 1
quote 'EIO from a terminal whose other side has closed.'
testcmd terminal-hung-up 'arrange 1=hungup-tty -- listen-address' '' 'listen-address: write error: Input/output error\n' 1
quote 'ECONNRESET from a socket whose peer has reset the connection'
testcmd connection-reset 'arrange 1=reset-tcp -- listen-address' '' 'listen-address: write error: Connection reset by peer\n' 1
quote 'ECONNREFUSED from a datagram socket whose peer has gone'
testcmd datagram-peer-gone 'arrange 1=gone-datagram -- listen-address' '' 'listen-address: write error: Connection refused\n' 1
quote 'A write past the file size limit ends the process by SIGXFSZ'
quote '153 for SIGXFSZ'
testcmd file-size-limit 'arrange 1=file fsize=4 -- listen-address' 'tcp\n' '' 153
quote 'If that signal is ignored or blocked, or the program is process 1 of a PID namespace, the write fails instead, with the diagnostic "File too large" and status 1.'
testcmd file-size-limit-sigxfsz-ignored 'arrange 1=file 2=pipe fsize=4 ignore=XFSZ -- listen-address' 'tcp\n' 'listen-address: write error: File too large\n' 1
testcmd file-size-limit-sigxfsz-blocked 'arrange 1=file 2=pipe fsize=4 block=XFSZ -- listen-address' 'tcp\n' 'listen-address: write error: File too large\n' 1

# The diagnostic cannot be written either: the status still tells.
quote 'The status is 1 even if the diagnostic cannot be written either'
testcmd diagnostic-full 'listen-address >/dev/full 2>/dev/full' '' '' 1
testcmd diagnostic-closed 'listen-address >/dev/full 2>&-' '' '' 1
quote 'also when the reader of the standard error has gone: that is not taken for the end of a pipeline.'
testcmd diagnostic-reader-gone 'arrange 2=broken-pipe -- listen-address >/dev/full' '' '' 1

# A broken pipe ends the program by SIGPIPE, silently, whatever its state.
quote '141 for SIGPIPE'
testcmd broken-pipe 'arrange 1=broken-pipe -- listen-address' '' '' 141
quote 'the process is ended by SIGPIPE, even if that signal was ignored or blocked, and writes nothing to the standard error.'
testcmd broken-pipe-sigpipe-ignored 'arrange 1=broken-pipe ignore=PIPE -- listen-address' '' '' 141
testcmd broken-pipe-sigpipe-blocked 'arrange 1=broken-pipe block=PIPE -- listen-address' '' '' 141
testcmd broken-pipe-sigpipe-ignored-and-blocked 'arrange 1=broken-pipe ignore=PIPE block=PIPE -- listen-address' '' '' 141
# Only SIGPIPE is unblocked, or SIGUSR1 would end the program first.
testcmd broken-pipe-another-signal-pending 'arrange 1=broken-pipe block=USR1 raise=USR1 block=PIPE -- listen-address' '' '' 141
quote 'As process 1 of a PID namespace, which no signal at its default action can end, and where the signal cannot be restored, unblocked or raised (a seccomp filter may refuse rt_sigaction, rt_sigprocmask or tgkill), the program reports a broken pipe like any other write error instead, with "Broken pipe", and exits 1.'
testcmd broken-pipe-as-process-one 'needs_root "make a PID namespace"; arrange 1=broken-pipe -- unshare --pid --fork listen-address' '' 'listen-address: write error: Broken pipe\n' 1
# The sanitizers' runtime sets signal actions of its own as it starts, and
# aborts where they are refused.
static_only
testcmd broken-pipe-signal-not-restored 'arrange 1=broken-pipe ignore=PIPE -- strace -o /dev/null -e inject=rt_sigaction:error=EPERM listen-address' '' 'listen-address: write error: Broken pipe\n' 1
testcmd broken-pipe-signal-not-unblocked 'arrange 1=broken-pipe block=PIPE -- strace -o /dev/null -e inject=rt_sigprocmask:error=EPERM listen-address' '' 'listen-address: write error: Broken pipe\n' 1
testcmd broken-pipe-signal-not-raised 'arrange 1=broken-pipe ignore=PIPE -- strace -o /dev/null -e inject=tgkill:error=EPERM listen-address' '' 'listen-address: write error: Broken pipe\n' 1
quote 'Every other error ends the program at once, never retried, among them ENOBUFS and EPIPE.'
testcmd broken-pipe-is-not-retried 'arrange 1=broken-pipe ignore=PIPE -- strace -o trace -e trace=writev listen-address; calls $?' 'writev 1: EPIPE\n' '' 141

# The write requests, each line in one.
quote 'Each line goes to the system in one write request.'
testcmd one-request-a-line 'strace -o trace -e trace=writev listen-address; calls $?' 'tcp\n:80\nwritev 1: 4 of 4\nwritev 1: 4 of 4\n' '' 0
testcmd no-second-line-after-an-error 'strace -o trace -e trace=writev listen-address >/dev/full; calls $?' 'writev 1: ENOSPC\nwritev 2: 53 of 53\n' 'listen-address: write error: No space left on device\n' 1

# Partial and interrupted writes are finished.
quote 'no byte is lost or repeated.'
testcmd partial-write-is-continued 'strace -o /dev/null -e trace=writev -e inject=writev:retval=2:when=1 listen-address' 'p\n:80\n' '' 0
testcmd partial-write-ending-a-piece 'strace -o /dev/null -e trace=writev -e inject=writev:retval=3:when=1 listen-address' '\n:80\n' '' 0
# Seven bytes taken in seven rounds, all but the last of the second line's.
testcmd many-partial-writes 'strace -o /dev/null -e trace=writev -e inject=writev:retval=1:when=1..7 listen-address' '\n' '' 0
testcmd partial-diagnostic-is-continued 'strace -o /dev/null -e trace=writev -e inject=writev:retval=5:when=2 listen-address >/dev/full' '' 'n-address: write error: No space left on device\n' 1
# Tried again after the wait for room, as a refusal is: on a blocking
# output that stays full, an interrupted write must not be repeated at once.
testcmd interrupted-write-is-repeated-after-the-wait 'strace -o trace -e trace=writev,clock_nanosleep,pselect6 -e inject=writev:error=EINTR:when=1 listen-address; calls $?' 'tcp\n:80\nwritev 1: EINTR\nselect 1, timeout 0 ms: 1\nsleep 1 ms: 0\nwritev 1: 4 of 4\nwritev 1: 4 of 4\n' '' 0
testcmd interrupted-diagnostic-is-repeated 'strace -o /dev/null -e trace=writev -e inject=writev:error=EINTR:when=2 listen-address >/dev/full' '' 'listen-address: write error: No space left on device\n' 1
quote 'A write that takes no byte and reports no error is taken for a full device.'
testcmd write-that-takes-nothing 'strace -o /dev/null -e trace=writev -e inject=writev:retval=0:when=1 listen-address' '' 'listen-address: write error: No space left on device\n' 1

# Errors that waiting cannot cure are not tried again, even once.
testcmd input-output-error-is-not-retried 'strace -o /dev/null -e trace=writev -e inject=writev:error=EIO:when=1 listen-address' '' 'listen-address: write error: Input/output error\n' 1
testcmd bad-descriptor-is-not-retried 'strace -o /dev/null -e trace=writev -e inject=writev:error=EBADF:when=1 listen-address' '' 'listen-address: write error: Bad file descriptor\n' 1
testcmd invalid-argument-is-not-retried 'strace -o /dev/null -e trace=writev -e inject=writev:error=EINVAL:when=1 listen-address' '' 'listen-address: write error: Invalid argument\n' 1
testcmd no-buffer-space-is-not-retried 'strace -o /dev/null -e trace=writev -e inject=writev:error=ENOBUFS:when=1 listen-address' '' 'listen-address: write error: No buffer space available\n' 1
testcmd out-of-memory-is-not-retried 'strace -o /dev/null -e trace=writev -e inject=writev:error=ENOMEM:when=1 listen-address' '' 'listen-address: write error: Cannot allocate memory\n' 1

# Refusals while the output claims room: the pauses, and where they end.
quote '1, 2, 4, 8, 16 and 32 ms, then 64 ms each.'
quote 'The 53rd such refusal in a row, after 52 pauses that add up to 3.007 seconds, is given up with a write error'
testcmd refused-for-good 'strace -o trace -e trace=writev,clock_nanosleep,pselect6 -e inject=writev:error=EAGAIN listen-address; pauses $?' 'fd 1: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\nfd 2: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\n' '' 1
testcmd fifty-two-refusals-are-waited-out 'strace -o /dev/null -e trace=writev -e inject=writev:error=EAGAIN:when=1..52 listen-address' 'tcp\n:80\n' '' 0
quote 'whose diagnostic names that write'"'"'s error.'
testcmd fifty-third-refusal-is-given-up 'strace -o /dev/null -e trace=writev -e inject=writev:error=EAGAIN:when=1..53 listen-address' '' 'listen-address: write error: Resource temporarily unavailable\n' 1
quote 'A wait for room that is interrupted counts as such a refusal, so waits that are interrupted for good are given up in the same way, with the write'"'"'s error.'
testcmd interrupted-waits-are-given-up 'strace -o trace -e trace=writev,pselect6 -e inject=writev:error=EAGAIN:when=1..53 -e inject=pselect6:error=EINTR listen-address; s=$?; calls | grep -c "^select 1, timeout 0 ms: EINTR\$"; exit $s' '53\n' 'listen-address: write error: Resource temporarily unavailable\n' 1
testcmd fifty-third-interruption-is-given-up 'strace -o /dev/null -e trace=writev -e inject=writev:error=EINTR:when=1..53 listen-address' '' 'listen-address: write error: Interrupted system call\n' 1
testcmd interrupted-for-good 'strace -o /dev/null -e trace=writev -e inject=writev:error=EINTR listen-address' '' '' 1
# strace traces, and so refuses, only the file's writes: the diagnostic gets through.
testcmd file-refused-for-good 'strace -o /dev/null -P "$PWD/file" -e inject=writev:error=EAGAIN listen-address >file; s=$?; cat file; exit $s' '' 'listen-address: write error: Resource temporarily unavailable\n' 1
quote 'A byte taken, or a wait that slept until the output made room, starts the count afresh'
# Ten rounds of eight refusals, each ended by a wait that sleeps (the
# ninth wait is told the output is full, and the real one finds room):
# far less than the patience with the count started afresh, more without.
testcmd wait-that-slept-starts-afresh 'strace -o /dev/null -e trace=writev,pselect6 -e inject=writev:error=EAGAIN:when=1..90 -e inject=pselect6:retval=0:when=9+10 listen-address' 'tcp\n:80\n' '' 0
# Pauses that went on at 64 ms after the wait that slept would give up at the 48th.
testcmd fifty-two-refusals-after-a-wait-that-slept 'strace -o /dev/null -e trace=writev,pselect6 -e inject=writev:error=EAGAIN:when=1..60 -e inject=pselect6:retval=0:when=8 listen-address' 'tcp\n:80\n' '' 0
# A full pipe whose wait claims room 80 times: 40 refusals, a byte taken
# (strace's, in place of the 41st write), 40 more refusals, then a real
# wait, asleep, until arrange drains the pipe. The pauses start again at 1 ms.
testcmd byte-taken-starts-afresh 'arrange 1=full-pipe -- strace -o trace -e trace=writev,clock_nanosleep,pselect6 -e inject=writev:retval=1:when=41 -e inject=pselect6:retval=1:when=1..80 listen-address; pauses $?' 'cp\n:80\nfd 1: 84 tries, pauses 1 2 4 8 16 32 64x34 0 1 2 4 8 16 32 64x34 0x2 ms, 4.478 s in all\n' '' 0
quote 'Only the time the program chooses to pause counts'
testcmd under-a-second-of-timer-slack 'arrange slack=1000000000 -- strace -o /dev/null -e trace=writev -e inject=writev:error=EAGAIN:when=1..45 listen-address' 'tcp\n:80\n' '' 0
quote 'Before its first pause the program sets its own timer slack to 1 ns'
testcmd timer-slack-before-the-first-pause 'strace -o trace -e trace=writev,prctl,clock_nanosleep -e inject=writev:error=EAGAIN:when=1..2 listen-address; calls $?' 'tcp\n:80\nwritev 1: EAGAIN\nprctl(PR_SET_TIMERSLACK, 1): 0\nsleep 1 ms: 0\nwritev 1: EAGAIN\nsleep 2 ms: 0\nwritev 1: 4 of 4\nwritev 1: 4 of 4\n' '' 0
quote 'Where that is refused, as a seccomp filter may refuse prctl, the pauses are the same'
testcmd refused-for-good-timer-slack-refused 'strace -o trace -e trace=writev,clock_nanosleep,pselect6,prctl -e inject=writev:error=EAGAIN -e inject=prctl:error=EPERM listen-address; pauses $?' 'fd 1: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\nfd 2: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\n' '' 1

# Pausing where nanosleep is refused or cut short.
quote 'Where nanosleep is refused, as a seccomp filter may do, the program pauses in select with a timeout instead'
testcmd refused-for-good-sleep-refused 'strace -o trace -e trace=writev,clock_nanosleep,pselect6 -e inject=writev:error=EAGAIN -e inject=clock_nanosleep:error=EPERM listen-address; pauses $?' 'fd 1: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\nfd 2: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\n' '' 1
testcmd refused-for-good-sleep-interrupted 'strace -o trace -e trace=writev,clock_nanosleep,pselect6 -e inject=writev:error=EAGAIN -e inject=clock_nanosleep:error=EINTR listen-address; pauses $?' 'fd 1: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\nfd 2: 53 tries, pauses 1 2 4 8 16 32 64x46 ms, 3.007 s in all\n' '' 1
testcmd refusals-waited-out-with-sleep-refused 'strace -o /dev/null -e trace=writev,clock_nanosleep -e inject=writev:error=EAGAIN:when=1..21 -e inject=clock_nanosleep:error=EPERM listen-address' 'tcp\n:80\n' '' 0
# A sleep of 1 ms cut short with 0.4 ms left, which strace writes into its
# remainder: select sleeps the 0.4 ms, not the whole pause again.
testcmd sleep-cut-short-is-finished 'strace -o trace -e trace=writev,clock_nanosleep,pselect6 -e inject=writev:error=EAGAIN:when=1 -e inject=clock_nanosleep:error=EINTR:when=1:poke_exit=@arg4=0000000000000000801a060000000000 listen-address; calls $?' 'tcp\n:80\nwritev 1: EAGAIN\nselect 1, timeout 0 ms: 1\nsleep 1 ms: EINTR\nsleep 0.4 ms in select: 0\nwritev 1: 4 of 4\nwritev 1: 4 of 4\n' '' 0
quote 'only if that fails too does it give up, with that call'"'"'s error.'
quote 'Function not implemented'
testcmd no-way-left-to-pause 'strace -o /dev/null -e trace=writev,clock_nanosleep,pselect6 -e inject=writev:error=EAGAIN:when=1 -e inject=clock_nanosleep:error=EPERM -e inject=pselect6:error=ENOSYS:when=2 listen-address' '' 'listen-address: write error: Function not implemented\n' 1
testcmd interrupted-wait-is-repeated 'strace -o /dev/null -e trace=writev,pselect6 -e inject=writev:error=EAGAIN:when=1 -e inject=pselect6:error=EINTR:when=1 listen-address' 'tcp\n:80\n' '' 0
quote 'It is the write'"'"'s error, or the wait'"'"'s own where the wait for room failed'
testcmd failed-wait-is-an-error 'strace -o /dev/null -e trace=writev,pselect6 -e inject=writev:error=EAGAIN:when=1 -e inject=pselect6:error=ENOMEM:when=1 listen-address' '' 'listen-address: write error: Cannot allocate memory\n' 1

# Full and busy outputs are waited out, asleep, and get every byte once.
quote 'the program waits for room, asleep, for as long as the output stays full'
testcmd full-non-blocking-pipe 'arrange 1=full-pipe -- listen-address' 'tcp\n:80\n' '' 0
quote 'with the same care as the lines.'
testcmd full-non-blocking-pipe-for-the-diagnostic 'arrange 2=full-pipe -- listen-address >/dev/full' '' 'listen-address: write error: No space left on device\n' 1
# A dynamically linked build cannot even load its libraries under this limit.
static_only
quote 'under any limit on open descriptors.'
testcmd full-non-blocking-pipe-no-descriptors-left 'arrange 1=full-pipe nofile=0 -- listen-address' 'tcp\n:80\n' '' 0
quote 'A write refused while the output claims to have room, as another writer or a socket'"'"'s memory limit may cause, is tried again after a pause'
testcmd non-blocking-pipe-shared-with-another-writer 'arrange 1=shared-pipe times=200 -- listen-address' 'tcp\n:80\n' '' 0
testcmd non-blocking-terminal-flooded 'arrange 1=flooded-tty times=10 -- listen-address' 'tcp\n:80\n' '' 0
quote 'a process that is stopped and continued is not charged for the time it was stopped.'
testcmd full-socket-stopped-and-continued 'arrange 1=stopped-socket times=3 -- listen-address' 'tcp\n:80\n' '' 0

label shipped

quote 'The executable is a static position-independent executable, with no program interpreter and no shared library'
testcmd runs-in-an-empty-root 'needs_root "chroot"; mkdir root && cp "$(command -v listen-address)" root && chroot root /listen-address' 'tcp\n:80\n' '' 0
testcmd dynamic-build-cannot-run-in-an-empty-root 'needs_root "chroot"; mkdir root && cp "$(command -v listen-address-unhardened)" root && chroot root /listen-address-unhardened' '' "chroot: failed to run command '/listen-address-unhardened': No such file or directory\n" 127
testcmd runs-on-a-baseline-cpu 'qemu-x86_64 -cpu Opteron_G1 "$(command -v listen-address)"' 'tcp\n:80\n' '' 0
testcmd avx2-is-refused-on-a-baseline-cpu 'arrange -- qemu-x86_64 -cpu Opteron_G1 "$(command -v avx2-probe)"' '' 'qemu: uncaught target signal 4 (Illegal instruction) - core dumped\n' 132
testcmd avx2-runs-where-it-exists 'qemu-x86_64 -cpu max "$(command -v avx2-probe)"' '' '' 0
quote "Packaging Metadata: {\"name\":\"listen-address\",\"version\":\"$LISTEN_ADDRESS_VERSION\"}"
testcmd package-note 'readelf --notes --wide "$(command -v listen-address)" | sed -n "s/.*Packaging Metadata: //p"' "{\"name\":\"listen-address\",\"version\":\"$LISTEN_ADDRESS_VERSION\"}\n" '' 0

label install

quote 'An install puts these in place under its prefix, such as /usr/local: bin/listen-address the program share/man/man1/listen-address.1 this page share/doc/listen-address/LICENSE the licence share/doc/listen-address/README.md the README'"'"'s part for users share/doc/listen-address/CHANGELOG.md what changed in each version'
testcmd installed-files 'cmake --install "$LISTEN_ADDRESS_BUILD" --prefix "$PWD/p" --component program >/dev/null && cd p && find . ! -type d | LC_ALL=C sort' './bin/listen-address\n./share/doc/listen-address/CHANGELOG.md\n./share/doc/listen-address/LICENSE\n./share/doc/listen-address/README.md\n./share/man/man1/listen-address.1\n' '' 0
testcmd installed-as-built 'cmake --install "$LISTEN_ADDRESS_BUILD" --prefix "$PWD/p" --component program >/dev/null && cd p && cmp bin/listen-address "$LISTEN_ADDRESS_BUILD/listen-address" && cmp share/man/man1/listen-address.1 "$LISTEN_ADDRESS_BUILD/listen-address.1" && cd share/doc/listen-address && cmp README.md "$LISTEN_ADDRESS_BUILD/doc/README.md" && cmp LICENSE "$LISTEN_ADDRESS_SOURCE/LICENSE" && cmp CHANGELOG.md "$LISTEN_ADDRESS_SOURCE/CHANGELOG.md"' '' '' 0
testcmd readme-installed-is-the-part-above-the-marker 'grep -c "^<!-- source tree only -->\$" "$LISTEN_ADDRESS_SOURCE/README.md" && sed "/^<!-- source tree only -->\$/,\$d" "$LISTEN_ADDRESS_SOURCE/README.md" | sed -e :a -e "/^\\n*\$/{\$d;N;ba" -e "}" | cmp - "$LISTEN_ADDRESS_BUILD/doc/README.md"' '1\n' '' 0
testcmd install-strip-strips 'cmake --install "$LISTEN_ADDRESS_BUILD" --prefix "$PWD/p" --strip --component program >/dev/null && p/bin/listen-address && objdump --syms p/bin/listen-address | grep symbols' 'tcp\n:80\nno symbols\n' '' 0
testcmd install-under-destdir 'DESTDIR="$PWD/s" cmake --install "$LISTEN_ADDRESS_BUILD" --prefix /usr/local --component program >/dev/null && ls s && s/usr/local/bin/listen-address' 'usr\ntcp\n:80\n' '' 0
testcmd uninstall-with-an-absolute-directory 'cmake -S "$LISTEN_ADDRESS_SOURCE" -B b -D CMAKE_INSTALL_MANDIR=/opt/man >/dev/null 2>&1 && cmake --build b --target listen-address >/dev/null 2>&1 && DESTDIR="$PWD/s" cmake --install b --prefix /usr --component program >/dev/null && ls s && cmake -D PREFIX=/usr -D DESTDIR="$PWD/s" -P b/uninstall.cmake >/dev/null && find s ! -type d' 'opt\nusr\n' '' 0
