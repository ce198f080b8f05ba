// listen-address: print the protocol and the target of the listen address,
// one per line.

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

// Waits until fd can take more; false with errno set if poll itself fails.
// A hang-up or an error on fd is left for the next write to report.
bool waitUntilWritable(int fd) {
    pollfd request{fd, POLLOUT, 0};
    while (poll(&request, 1, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Hands text and a line feed to fd in one write request, and goes on until
// the whole line is out: after a partial write, after a signal interrupts the
// call, and while a non-blocking fd is full. Returns false with errno set at
// the first error that waiting or retrying cannot cure.
bool writeLine(int fd, std::string_view text) {
    char newline = '\n';
    const std::size_t lineSize = text.size() + 1;
    for (std::size_t sent = 0; sent < lineSize;) {
        std::string_view rest = text;
        rest.remove_prefix(std::min(sent, text.size()));
        // writev sends the text and the line feed together without copying
        // them into one buffer; it only reads through the non-const pointers.
        std::array<iovec, 2> line{{{const_cast<char *>(rest.data()), rest.size()}, {&newline, 1}}};
        const ssize_t written = writev(fd, line.data(), line.size());
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (written == 0) {
            // No progress and no error: retrying could spin for ever.
            errno = ENOSPC;
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitUntilWritable(fd)) {
                return false;
            }
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The reader has gone: end the way a pipeline expects, by SIGPIPE, even if
// the signal was ignored or blocked when the program started.
void endByBrokenPipe() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &brokenPipe, nullptr);
    std::raise(SIGPIPE);
}

void reportWriteError(int error) {
    constexpr std::string_view prefix = "listen-address: write error: ";
    const std::string_view reason = std::strerror(error);
    char newline = '\n';
    // One request, so the line is not torn apart by other writers.
    std::array<iovec, 3> message{{{const_cast<char *>(prefix.data()), prefix.size()},
                                  {const_cast<char *>(reason.data()), reason.size()},
                                  {&newline, 1}}};
    // Nowhere is left to report a failure of this write.
    [[maybe_unused]] const ssize_t ignored = writev(STDERR_FILENO, message.data(), message.size());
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
        endByBrokenPipe();
    }
    reportWriteError(error);
    return EXIT_FAILURE;
}
#endif
