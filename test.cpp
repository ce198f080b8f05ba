// SPDX-License-Identifier: MIT
//
// listen-address: print the protocol and the target of the listen address,
// one per line.

#include <sys/select.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

// Waits until fd can take more; false with errno set if the wait itself
// fails. A hang-up or an error on fd counts as room: the next write reports
// it, and so does an interrupted wait, which the caller counts as a try.
// select, not poll, because poll refuses to wait at all when RLIMIT_NOFILE
// is below its descriptor count, while select is bounded by the descriptor
// table alone. fd must be below FD_SETSIZE; ours are 1 and 2.
bool waitUntilWritable(int fd) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(fd, &writable);
    return select(fd + 1, nullptr, &writable, nullptr, nullptr) >= 0 || errno == EINTR;
}

// How many tries in a row may take no byte before the writer gives up: a
// few, for a race with another writer that fills fd between the wait and
// the write, but never an endless loop on a descriptor that keeps refusing
// what its wait has just said it can take.
constexpr int fruitlessTriesAllowed = 8;

// Whether a write that failed with errno is worth another try: at once if
// a signal interrupted it, or once a full fd has room. If not, errno tells
// why.
bool mayRetry(int fd) {
    if (errno == EINTR) {
        return true;
    }
    return (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable(fd);
}

// Hands the pieces to fd together, in one write request, and goes on until
// every byte is out: after a partial write, after a signal interrupts the
// call, and while a non-blocking fd is full, asleep in the wait. Returns
// false with errno set at the first error that waiting or retrying cannot
// cure, or once more than fruitlessTriesAllowed tries in a row have taken no
// byte. A write that takes no byte and reports no error counts as ENOSPC.
template <std::size_t N> bool writeAll(int fd, std::array<std::string_view, N> pieces) {
    std::span<std::string_view> rest(pieces);
    int fruitlessTries = 0;
    while (true) {
        while (!rest.empty() && rest.front().empty()) {
            rest = rest.subspan(1);
        }
        if (rest.empty()) {
            return true;
        }
        // writev reads the pieces where they are, with no copy into one
        // buffer; it only reads through the non-const pointers.
        std::array<iovec, N> request{};
        for (std::size_t i = 0; i < rest.size(); ++i) {
            request.at(i) = {const_cast<char *>(rest[i].data()), rest[i].size()};
        }
        const ssize_t written = writev(fd, request.data(), static_cast<int>(rest.size()));
        if (written > 0) {
            fruitlessTries = 0;
            auto sent = static_cast<std::size_t>(written);
            for (std::string_view &piece : rest) {
                const std::size_t taken = std::min(sent, piece.size());
                piece.remove_prefix(taken);
                sent -= taken;
            }
        } else if (written == 0) {
            errno = ENOSPC;
            return false;
        } else if (++fruitlessTries > fruitlessTriesAllowed || !mayRetry(fd)) {
            return false;
        }
    }
}

// Writes text and a line feed as one request; see writeAll.
bool writeLine(int fd, std::string_view text) {
    return writeAll(fd, std::array{text, std::string_view("\n")});
}

// The reader has gone: end the way a pipeline expects, by SIGPIPE, even if
// the signal was ignored or blocked when the program started. Returns only
// where the kernel will not end the process by a signal at its default
// action: as process 1 of a PID namespace.
void endByBrokenPipe() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &brokenPipe, nullptr);
    std::raise(SIGPIPE);
}

// Says why on standard error, in one request so that other writers cannot
// tear the line apart. A reader of standard error that has gone must not
// turn the write error into a death by SIGPIPE, which a pipeline takes for
// the harmless end of its reader; so SIGPIPE is ignored first. If this write
// fails too, nowhere is left to say so, and the exit status still tells.
void reportWriteError(int error) {
    std::signal(SIGPIPE, SIG_IGN);
    writeAll(STDERR_FILENO, std::array<std::string_view, 3>{
                                "listen-address: write error: ", std::strerror(error), "\n"});
}

}  // namespace

#ifndef LISTEN_ADDRESS_NO_MAIN
int main() {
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
