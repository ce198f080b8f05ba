// SPDX-License-Identifier: MIT
//
// listen-address: print the protocol and the target of the listen address,
// one per line.

#include <elf.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view addressText = ":80";
constexpr std::string_view separator = "://";
constexpr std::string_view defaultProtocol = "tcp";

// Cuts text at every occurrence of delimiter, searching left to right and
// resuming after each match, and returns all the pieces in order:
//   splitAll("a://b://c", "://") -> {"a", "b", "c"}
//   splitAll("://b", "://")      -> {"", "b"}
//   splitAll("a://", "://")      -> {"a", ""}
//   splitAll("a", "://")         -> {"a"}
//   splitAll("", "://")          -> {""}   (one empty piece, never none)
// The pieces are views into text. delimiter must not be empty.
// Written out because std::views::split gives no piece at all for "".
constexpr std::vector<std::string_view> splitAll(std::string_view text,
                                                 std::string_view delimiter) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = text.find(delimiter); at != std::string_view::npos;
         at = text.find(delimiter)) {
        pieces.push_back(text.substr(0, at));
        text.remove_prefix(at + delimiter.size());
    }
    pieces.push_back(text);
    return pieces;
}

struct ListenAddress {
    std::string_view listenProtocol;
    std::string_view target;
};

// The protocol is the text before the first "://" and the target the text
// after it, up to a second "://" if there is one; the rest is dropped.
// Without a separator the protocol is "tcp" and the target the whole text.
// Nothing is validated or trimmed: an empty protocol stays empty.
constexpr ListenAddress cutListenAddress(std::string_view target) {
    const std::vector<std::string_view> destinationArr = splitAll(target, separator);
    if (destinationArr.size() >= 2) {
        return {destinationArr[0], destinationArr[1]};
    }
    return {defaultProtocol, destinationArr[0]};
}

// Whether fd can take more, as select tells: above 0 if it can, 0 if it
// cannot yet, below 0 with errno set if the wait fails. A hang-up or an
// error on fd counts as room: the next write reports it. timeout nullptr
// waits, asleep, for as long as fd stays full. select, not poll, because
// poll refuses to wait at all when RLIMIT_NOFILE is below its descriptor
// count, while select is bounded by the descriptor table alone. fd must be
// below FD_SETSIZE; ours are 1 and 2.
int waitUntilWritable(int fd, timeval *timeout) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(fd, &writable);
    return select(fd + 1, nullptr, &writable, nullptr, timeout);
}

// Refusals that come back at once while fd claims room (another writer
// won the race for it, a lock is held, a socket is over its memory limit)
// are spaced by pauses of firstPause, doubling up to longestPause and then
// longestPause each, and given up once the pauses add up to patience with
// no byte taken: 1, 2, 4, 8, 16, 32 and then 64 ms, so the 53rd refusal in
// a row, after 52 pauses and 3.007 s, is the last. What counts is the time
// chosen to pause, not the clock, so a process stopped for a while is not
// charged for it.
constexpr long firstPause = 1'000'000;           // nanoseconds: 1 ms
constexpr long longestPause = 64'000'000;        // 64 ms
constexpr long long patience = 3'000'000'000LL;  // 3 s

struct Backoff {
    long pause = firstPause;
    long long paused = 0;
};

// Sleeps for pause nanoseconds, or returns false with errno set if no way
// to sleep is left. The pauses are counted, so they must last what they
// say: a timer slack inherited from a parent (TimerSlackNSec= in a service
// unit, say) would stretch each by up to that slack, and is made as tight
// as it goes, once, before the first. Where nanosleep is refused (by a
// seccomp filter, say) or cut short, select sleeps the rest instead.
bool sleepFor(long pause) {
    static bool slackTightened = false;
    if (!slackTightened) {
        prctl(PR_SET_TIMERSLACK, 1UL);  // 1 ns; 0 would restore the inherited slack
        slackTightened = true;
    }
    timespec left{0, pause};
    if (nanosleep(&left, &left) == 0) {
        return true;
    }
    constexpr long nanosecondsPerMicrosecond = 1000;
    timeval rest{0, left.tv_nsec / nanosecondsPerMicrosecond};
    return select(0, nullptr, nullptr, nullptr, &rest) == 0;
}

// Pauses before the next try, or returns false with errno set: to refusal,
// the last write's error, once patience is spent; to the sleep's own if no
// way to sleep is left.
bool pauseBeforeRetry(Backoff &backoff, int refusal) {
    if (backoff.paused >= patience) {
        errno = refusal;
        return false;
    }
    if (!sleepFor(backoff.pause)) {
        return false;
    }
    backoff.paused += backoff.pause;
    backoff.pause = std::min(backoff.pause * 2, longestPause);
    return true;
}

// A piece of a write request. writev reads the bytes where they are, with
// no copy into one buffer; it only reads through the non-const pointer.
iovec asRequest(std::string_view piece) {
    return {const_cast<char *>(piece.data()), piece.size()};
}

// Drops the first written bytes from rest, and the pieces left empty at
// its front.
void dropWritten(std::span<iovec> &rest, std::size_t written) {
    while (!rest.empty() && written >= rest.front().iov_len) {
        written -= rest.front().iov_len;
        rest = rest.subspan(1);
    }
    if (written > 0 && !rest.empty()) {
        std::string_view piece(static_cast<const char *>(rest.front().iov_base),
                               rest.front().iov_len);
        piece.remove_prefix(written);  // fewer than its size, by the loop above
        rest.front() = asRequest(piece);
    }
}

// After a write to fd was refused (EAGAIN) or interrupted (EINTR), waits
// until fd may take more. A full fd is waited on asleep for as long as it
// stays full; a wait that slept means a reader made room, and starts the
// backoff afresh. A refusal while fd claims room is paused on instead.
// Returns false with errno set if the wait or the pause fails, or with
// errno = refusal once the backoff's patience is spent.
bool awaitRoom(int fd, Backoff &backoff, int refusal) {
    timeval noWait{};
    int room = waitUntilWritable(fd, &noWait);
    if (room == 0) {
        room = waitUntilWritable(fd, nullptr);
        if (room > 0) {
            backoff = {};
            return true;
        }
    }
    if (room < 0 && errno != EINTR) {
        return false;
    }
    return pauseBeforeRetry(backoff, refusal);
}

// Hands the pieces to fd together, in one write request, and goes on until
// every byte is out: after a partial write, and after a write that is
// refused or interrupted, once fd has room (see awaitRoom). Any byte taken
// starts the backoff afresh. Returns false with errno set at the first
// other error, the wait's own included, or once refusals that come back at
// once have spent the backoff's patience. A write that takes no byte and
// reports no error counts as ENOSPC.
template <std::size_t N> bool writeAll(int fd, std::array<std::string_view, N> pieces) {
    std::array<iovec, N> request{};
    std::ranges::transform(pieces, request.begin(), asRequest);
    std::span<iovec> rest(request);
    dropWritten(rest, 0);
    Backoff backoff;
    while (!rest.empty()) {
        const ssize_t written = writev(fd, rest.data(), static_cast<int>(rest.size()));
        if (written > 0) {
            backoff = {};
            dropWritten(rest, static_cast<std::size_t>(written));
            continue;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        const int refusal = errno;
        if (refusal != EAGAIN && refusal != EWOULDBLOCK && refusal != EINTR) {
            return false;
        }
        if (!awaitRoom(fd, backoff, refusal)) {
            return false;
        }
    }
    return true;
}

// Writes text and a line feed as one request; see writeAll.
bool writeLine(int fd, std::string_view text) {
    return writeAll(fd, std::array{text, std::string_view("\n")});
}

// The set of SIGPIPE alone.
sigset_t brokenPipeSignal() {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    return brokenPipe;
}

// The reader has gone: end the way a pipeline expects, by SIGPIPE, even if
// the signal was ignored or blocked when the program started. Returns only
// where the kernel will not end the process by a signal at its default
// action (as process 1 of a PID namespace), or where a sandbox refuses a
// call that restoring, unblocking or raising the signal needs.
void endByBrokenPipe() {
    std::signal(SIGPIPE, SIG_DFL);
    const sigset_t brokenPipe = brokenPipeSignal();
    sigprocmask(SIG_UNBLOCK, &brokenPipe, nullptr);
    std::raise(SIGPIPE);
}

// Says why on standard error, in one request so that other writers cannot
// tear the line apart. A reader of standard error that has gone must not
// turn the write error into a death by SIGPIPE, which a pipeline takes for
// the harmless end of its reader. Either of two calls prevents that: an
// ignored SIGPIPE is discarded, and a blocked one stays pending until exit
// drops it. Both are made, so that a sandbox that refuses one of them does
// not change the status. If this write fails too, nowhere is left to say
// so, and the exit status still tells.
void reportWriteError(int error) {
    const sigset_t brokenPipe = brokenPipeSignal();
    sigprocmask(SIG_BLOCK, &brokenPipe, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    writeAll(STDERR_FILENO, std::array<std::string_view, 3>{
                                "listen-address: write error: ", std::strerror(error), "\n"});
}

#ifndef __GLIBC__
// musl's static start-up leaves the RELRO region (the GOT, .init_array,
// .dynamic) writable, where glibc's makes it read-only as the file's
// PT_GNU_RELRO asks, so the program does it, before anything else. A
// static-pie has no PT_PHDR: its program headers are found through its
// own ELF header, which the linker names __ehdr_start. Protection is by
// whole pages, and the linker ends the region on a page's end. Where a
// sandbox refuses mprotect the region stays writable and the program runs
// on: its two lines matter more than the hardening of a program that reads
// no input.
extern "C" const Elf64_Ehdr __ehdr_start;  // NOLINT(bugprone-reserved-identifier)

void protectRelro() {
    constexpr std::uintptr_t pageMask = ~std::uintptr_t{4095};
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast,cppcoreguidelines-pro-bounds-pointer-arithmetic,performance-no-int-to-ptr)
    const auto base = reinterpret_cast<std::uintptr_t>(&__ehdr_start);
    const std::span headers(reinterpret_cast<const Elf64_Phdr *>(base + __ehdr_start.e_phoff),
                            __ehdr_start.e_phnum);
    for (const Elf64_Phdr &header : headers) {
        if (header.p_type == PT_GNU_RELRO) {
            const std::uintptr_t start = (base + header.p_vaddr) & pageMask;
            const std::uintptr_t end = (base + header.p_vaddr + header.p_memsz) & pageMask;
            mprotect(reinterpret_cast<void *>(start), end - start, PROT_READ);
        }
    }
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast,cppcoreguidelines-pro-bounds-pointer-arithmetic,performance-no-int-to-ptr)
}
#endif

}  // namespace

#ifndef LISTEN_ADDRESS_NO_MAIN
int main() {
#ifndef __GLIBC__
    protectRelro();
#endif
    // The address text is a constant, so it is cut while compiling and the
    // run is left with nothing to do but the two writes.
    static constexpr ListenAddress parts = cutListenAddress(addressText);
    const std::string_view listenProtocol = parts.listenProtocol;
    const std::string_view target = parts.target;

    if (writeLine(STDOUT_FILENO, listenProtocol) && writeLine(STDOUT_FILENO, target)) {
        return EXIT_SUCCESS;
    }
    const int error = errno;
    if (error == EPIPE) {
        endByBrokenPipe();  // returns only as process 1 of a PID namespace
    }
    reportWriteError(error);
    return EXIT_FAILURE;
}
#endif
