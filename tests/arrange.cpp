// SPDX-License-Identifier: MIT
//
// arrange [SETTING...] -- COMMAND [ARG...]
//
// Runs COMMAND with what no shell or standard tool sets up, for the
// cases' table: its descriptors, watched while it runs, the timer slack and
// a seccomp filter. (Signals ignored or blocked and limits are env's and
// prlimit's, files and pipes a redirection's.) What COMMAND writes to a
// descriptor that is set up here (every kind but broken-pipe, hungup-tty,
// reset-tcp and gone-datagram) is passed on to the same descriptor of
// arrange's own, less the bytes of any other writer; arrange then exits as
// a shell would show COMMAND's end: its status, or 128 plus the signal that
// ended it. arrange's own faults are reported as "arrange: ..." with
// status 125.
//
// Settings, applied in the child, after its descriptors are in place:
//   slack=NS       the timer slack, as a service unit may set it
//   allow=CALLS    a seccomp filter, made with libseccomp and loaded just
//                  before COMMAND is run, that ends the process by SIGSYS
//                  at any system call but CALLS (names, separated by
//                  spaces, commas or semicolons) and the execve that runs COMMAND, as
//                  systemd's SystemCallFilter= does
//   refuse=CALL[@FD]:ERRNO  with allow, CALL fails with ERRNO (EAGAIN,
//                  EPERM or ENOSYS), only on descriptor FD if given
// Descriptors (FD is 1 or 2):
//   FD=broken-pipe     a pipe whose reader has gone
//   FD=hungup-tty      a terminal whose other side has closed
//   FD=reset-tcp       a TCP connection that its peer has reset
//   FD=gone-datagram   a connected datagram socket whose peer has gone
//   FD=full-pipe       a non-blocking pipe, full; drained only once COMMAND
//                      sleeps in a wait for room with no timeout
//   FD=shared-pipe     a non-blocking pipe that another writer fills in
//                      blocks of 1 MiB through its own, blocking open,
//                      while a reader drains it
//   FD=flooded-tty     a non-blocking terminal that another writer floods
//                      in blocks of 8 KiB and whose other side is read
//                      every 100 microseconds; either writer pauses for
//                      200 microseconds after each block
//   FD=stopped-socket  a full blocking socket with a 20 s send timeout;
//                      COMMAND is stopped and continued 20 times as it
//                      sleeps, in whatever call, then the peer reads
// And:
//   times=N            the whole run N times; each must write and end
//                      alike, and on a shared-pipe or flooded-tty the other
//                      writer must have written while COMMAND ran in one
//                      run at least, which one run alone may not show
//   maps=yes           also say how COMMAND's own file is mapped, from its
//                      /proc/PID/maps, when it sleeps on a full-pipe
//   stops=N            stop and continue COMMAND N times where the stop
//                      falls in a pause's call: each is sent as it sleeps
//                      in one, and one that falls between calls, or in
//                      another, is not counted (one that lands as the
//                      pause ends is, though it cuts nothing short)
//   rival=none         no other writer on a shared-pipe or flooded-tty, so
//                      that a row can show the check of its writes fails
//
// After what COMMAND wrote, arrange says on its standard error what it did
// to each of the last four kinds, and the stops in pauses, so that a row
// shows its fault happened: the full pipe and the drain, the rival's writes
// while COMMAND ran (in one run at least), the stops and continues. Where that did not happen,
// it fails instead.

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef ARRANGE_SECCOMP
#include <seccomp.h>
#endif
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int ownFault = 125;

[[noreturn]] void fail(const std::string &what) {
    const std::string line = "arrange: " + what + "\n";
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // nowhere else to say it; the status tells
    }
    std::exit(ownFault);
}

[[noreturn]] void failWithErrno(const std::string &what) {
    fail(what + ": " + std::strerror(errno));
}

int check(int result, const char *what) {
    if (result < 0) {
        failWithErrno(what);
    }
    return result;
}

constexpr std::optional<char> noFiller;

// Every byte that a reader of fd gets until end of file (or EIO, as a
// terminal's master gives once every other side has closed), less filler,
// sleeping pause microseconds between reads; the filler bytes read are
// counted in fillerRead, if given, as they come.
std::string drain(int fd, std::optional<char> filler, useconds_t pause,
                  std::atomic<long> *fillerRead = nullptr) {
    std::string kept;
    std::vector<char> chunk(65536);
    while (true) {
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        const std::span<const char> got(chunk.data(), static_cast<std::size_t>(n));
        if (filler) {
            const std::size_t before = kept.size();
            std::ranges::remove_copy(got, std::back_inserter(kept), *filler);
            if (fillerRead != nullptr) {
                *fillerRead += static_cast<long>(got.size() - (kept.size() - before));
            }
        } else {
            kept.append(got.begin(), got.end());
        }
        if (pause > 0) {
            usleep(pause);
        }
    }
    return kept;
}

// What a file of /proc holds, or nothing once its process has gone (a read
// then fails with ESRCH, which std::ifstream would throw for).
std::string procFile(const std::string &path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    std::array<char, 4096> chunk{};
    for (ssize_t n = 0; (n = read(fd, chunk.data(), chunk.size())) > 0;) {
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// A child's state letter and the system call it is in, from /proc.
struct Sleep {
    char state = '?';
    std::vector<unsigned long long> call;  // number, then arguments

    // select's and pselect6's fifth argument is the timeout.
    [[nodiscard]] bool waitWithoutTimeout() const {
        return !call.empty() && (call[0] == SYS_select || call[0] == SYS_pselect6) &&
               call.size() > 5 && call[5] == 0;
    }
    // What the command was seen doing, as a report says it, in words that
    // hold for either C library's names of the calls.
    [[nodiscard]] std::string seen() const {
        const unsigned long long number = call.empty() ? ~0ULL : call[0];
        if (number == SYS_select || number == SYS_pselect6) {
            return waitWithoutTimeout() ? "a wait for room with no timeout"
                                        : "a wait for room with a timeout";
        }
        if (number == SYS_nanosleep || number == SYS_clock_nanosleep) {
            return "a pause";
        }
        if (number == ~0ULL) {
            return "no call";
        }
        return number == SYS_writev ? "a write" : "another call";
    }
};

Sleep sleepOf(pid_t pid) {
    Sleep sleep;
    const std::string text = procFile("/proc/" + std::to_string(pid) + "/stat");
    if (const auto paren = text.rfind(") "); paren != std::string::npos) {
        sleep.state = text[paren + 2];
    }
    std::istringstream syscall(procFile("/proc/" + std::to_string(pid) + "/syscall"));
    std::string word;
    while (syscall >> word) {
        sleep.call.push_back(std::strtoull(word.c_str(), nullptr, 0));
    }
    return sleep;
}

bool exited(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Waits, asleep, until pid has ended, leaving it for waitpid to reap.
void awaitExit(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            failWithErrno("waitid");
        }
    }
}

// The youngest of pid's line of descendants, or pid itself: the command
// that a tracer or unshare runs.
pid_t youngest(pid_t pid) {
    while (true) {
        const std::string self = std::to_string(pid);
        std::string path = "/proc/" + self;
        path += "/task/" + self + "/children";
        std::istringstream children(procFile(path));
        pid_t child = 0;
        if (!(children >> child)) {
            return pid;
        }
        pid = child;
    }
}

// Waits until the command that pid runs sleeps, in what wanted says as
// Sleep::seen() does if given, and returns the sleep seen; nothing if pid
// exits first. The first pauses last a millisecond, so it looks often.
std::optional<Sleep> awaitSleep(pid_t pid, std::string_view wanted = {}) {
    while (!exited(pid)) {
        const Sleep sleep = sleepOf(youngest(pid));
        if (sleep.state == 'S' && (wanted.empty() || sleep.seen() == wanted)) {
            return sleep;
        }
        usleep(100);
    }
    return std::nullopt;
}

// The permissions of each mapping of pid's own executable file, in order,
// as its /proc/PID/maps lists them.
std::string ownMappings(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::array<char, 4096> exe{};
    const ssize_t length = readlink((proc + "/exe").c_str(), exe.data(), exe.size() - 1);
    if (length <= 0) {
        failWithErrno("readlink " + proc + "/exe");
    }
    const std::string file(exe.data(), static_cast<std::size_t>(length));
    std::istringstream maps(procFile(proc + "/maps"));
    std::string permissions;
    for (std::string line; std::getline(maps, line);) {
        if (line.ends_with(" " + file)) {
            std::istringstream fields(line);
            std::string range;
            std::string mode;
            fields >> range >> mode;
            permissions += " " + mode;
        }
    }
    return permissions;
}

// Stops pid and then continues it, each time until it has happened; sets
// fell to what pid was in while it was stopped, as Sleep::seen() says.
bool stopAndContinue(pid_t pid, std::string &fell) {
    const auto await = [pid](int event, int code) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, event | WEXITED | WNOWAIT) != 0 ||
            info.si_code != code) {
            return false;
        }
        return waitid(P_PID, static_cast<id_t>(pid), &info, event) == 0;
    };
    if (kill(pid, SIGSTOP) != 0 || !await(WSTOPPED, CLD_STOPPED)) {
        return false;
    }
    fell = sleepOf(pid).seen();
    return kill(pid, SIGCONT) == 0 && await(WCONTINUED, CLD_CONTINUED);
}

// Stops and continues pid as it sleeps, in what wanted names if given, as
// Sleep::seen() says, until times stops have fallen in that call, or it
// ends, and says how many did and where the last fell. A stop sent as it
// sleeps may fall once it has left the call; only those that fell in it
// count.
std::string stopAsItSleeps(pid_t pid, int times, std::string_view wanted = {}) {
    int stopped = 0;
    std::string fell;
    while (stopped < times && awaitSleep(pid, wanted) && stopAndContinue(pid, fell)) {
        stopped += wanted.empty() || fell == wanted ? 1 : 0;
    }
    return "stopped and continued the command " +
           (stopped == 1 ? std::string("once") : std::to_string(stopped) + " times") +
           " as it was in " + fell;
}

void nonBlocking(int fd) {
    check(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), "fcntl");
}

// Writes x to fd until it takes no more; returns what it took.
std::string fill(int fd) {
    std::string taken;
    const std::string block(4096, 'x');
    while (true) {
        const ssize_t n = write(fd, block.data(), block.size());
        if (n <= 0) {
            break;
        }
        taken.append(block, 0, static_cast<std::size_t>(n));
    }
    if (errno != EAGAIN) {
        failWithErrno("filling the output");
    }
    return taken;
}

// One descriptor of the child's, as set up: the end the child gets, and
// what the parent keeps of it.
struct Output {
    int fd = -1;
    std::string kind;
    int childEnd = -1;
    int ourEnd = -1;     // the end the parent reads, or -1
    int rival = -1;      // another writer's own open, or -1
    std::string filler;  // what fill() put in first
    std::thread reader;
    std::thread writer;
    std::atomic<bool> stop{false};
    std::atomic<long> rivalRead{0};  // the rival's bytes read from the output so far
    std::string written;
    std::string report;      // what was done to the command, as said after it
    bool contended = false;  // the rival wrote while the command ran
    bool showMaps = false;
    bool rivalWrites = true;
};

int hungUpTerminal() {
    const int master = check(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC), "posix_openpt");
    check(unlockpt(master), "unlockpt");
    const int peer =
        check(ioctl(master, TIOCGPTPEER, O_WRONLY | O_NOCTTY | O_CLOEXEC), "TIOCGPTPEER");
    close(master);
    return peer;
}

int resetConnection() {
    const int listener = check(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto *generic = static_cast<sockaddr *>(static_cast<void *>(&address));
    socklen_t length = sizeof address;
    const int client = check(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket");
    check(bind(listener, generic, length), "bind");
    check(listen(listener, 1), "listen");
    check(getsockname(listener, generic, &length), "getsockname");
    check(connect(client, generic, length), "connect");
    const int peer = check(accept(listener, nullptr, nullptr), "accept");
    const linger reset{1, 0};
    check(setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), "SO_LINGER");
    close(peer);
    close(listener);
    pollfd arrived{client, POLLIN, 0};
    check(poll(&arrived, 1, -1), "poll");  // until the reset has reached the client
    return client;
}

// Starts the rival writing blocks of size bytes through its own open, and
// waits until they are coming through, so that the command starts into a
// flow already going. It pauses after each block: a blocking writer that
// never paused would take every byte of room the reader makes before the
// command's non-blocking write could, and the command would wait for good.
void startRival(Output &out, std::size_t size, char byte) {
    if (!out.rivalWrites) {
        return;
    }
    out.writer = std::thread([&out, size, byte] {
        const std::string block(size, byte);
        while (!out.stop && write(out.rival, block.data(), block.size()) > 0) {
            usleep(200);
        }
    });
    for (int tries = 0; out.rivalRead == 0; ++tries) {
        if (tries == 10000) {
            fail("the other writer wrote nothing in 10 s");
        }
        usleep(1000);
    }
}

// Sets out up, in the parent, before the child starts.
void prepare(Output &out) {
    std::array<int, 2> ends{};
    const std::string &kind = out.kind;
    if (kind == "broken-pipe") {
        check(pipe2(ends.data(), O_CLOEXEC), "pipe");
        close(ends[0]);
        out.childEnd = ends[1];
    } else if (kind == "hungup-tty") {
        out.childEnd = hungUpTerminal();
    } else if (kind == "reset-tcp") {
        out.childEnd = resetConnection();
    } else if (kind == "gone-datagram") {
        check(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends.data()), "socketpair");
        close(ends[0]);
        out.childEnd = ends[1];
    } else if (kind == "full-pipe") {
        check(pipe2(ends.data(), O_CLOEXEC), "pipe");
        nonBlocking(ends[1]);
        out.filler = fill(ends[1]);
        out.ourEnd = ends[0];
        out.childEnd = ends[1];
    } else if (kind == "shared-pipe") {
        check(pipe2(ends.data(), O_CLOEXEC), "pipe");
        const std::string self = "/proc/self/fd/" + std::to_string(ends[1]);
        out.rival = check(open(self.c_str(), O_WRONLY | O_CLOEXEC), "open");
        nonBlocking(ends[1]);
        out.ourEnd = ends[0];
        out.childEnd = ends[1];
        out.reader =
            std::thread([&out] { out.written = drain(out.ourEnd, 'x', 0, &out.rivalRead); });
        startRival(out, std::size_t{1} << 20, 'x');
    } else if (kind == "flooded-tty") {
        const int master = check(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC), "posix_openpt");
        check(unlockpt(master), "unlockpt");
        out.rival =
            check(ioctl(master, TIOCGPTPEER, O_WRONLY | O_NOCTTY | O_CLOEXEC), "TIOCGPTPEER");
        out.childEnd =
            check(ioctl(master, TIOCGPTPEER, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC),
                  "TIOCGPTPEER");
        termios raw{};
        check(tcgetattr(out.rival, &raw), "tcgetattr");
        cfmakeraw(&raw);
        check(tcsetattr(out.rival, TCSANOW, &raw), "tcsetattr");
        out.ourEnd = master;
        out.reader =
            std::thread([&out] { out.written = drain(out.ourEnd, 'y', 100, &out.rivalRead); });
        startRival(out, 8192, 'y');
    } else if (kind == "stopped-socket") {
        check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), "socketpair");
        const timeval timeout{20, 0};
        check(setsockopt(ends[1], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout),
              "SO_SNDTIMEO");
        const std::string block(4096, 'z');
        while (send(ends[1], block.data(), block.size(), MSG_DONTWAIT) > 0) {
        }
        out.ourEnd = ends[0];
        out.childEnd = ends[1];
    } else {
        fail("unknown kind of descriptor: " + kind);
    }
}

// Watches the child, then collects what it wrote to out.
void collect(Output &out, pid_t child) {
    const std::string &kind = out.kind;
    if (kind == "full-pipe") {
        const std::optional<Sleep> sleep = awaitSleep(child, "a wait for room with no timeout");
        if (!sleep) {
            fail("the command ended before it waited for room, asleep");
        }
        // Read while it sleeps, before the drain lets it end.
        const std::string maps =
            out.showMaps ? "\narrange: its own file was mapped" + ownMappings(youngest(child)) : "";
        out.written = drain(out.ourEnd, noFiller, 0);
        if (out.written.compare(0, out.filler.size(), out.filler) != 0) {
            fail("the bytes in the pipe before the command started were changed");
        }
        out.written.erase(0, out.filler.size());
        out.report = "fd " + std::to_string(out.fd) + " held " + std::to_string(out.filler.size()) +
                     " bytes, drained once the command slept in " + sleep->seen();
        out.report += maps;
    } else if (kind == "stopped-socket") {
        out.report = stopAsItSleeps(child, 20) + " on fd " + std::to_string(out.fd);
        out.written = drain(out.ourEnd, 'z', 0);
    } else if (kind == "shared-pipe" || kind == "flooded-tty") {
        // The reader ends once every writer has closed: the child, then the rival.
        const long before = out.rivalRead;
        awaitExit(child);
        out.contended = out.rivalRead > before;
        out.report =
            "another writer wrote to fd " + std::to_string(out.fd) + " while the command ran";
        out.stop = true;
        if (out.writer.joinable()) {
            out.writer.join();
        }
        close(out.rival);
        out.reader.join();
    }
    if (out.ourEnd >= 0) {
        close(out.ourEnd);
    }
}

struct Setting {
    std::string name;
    std::string value;
};

// The seccomp filter of allow= and refuse=, loaded as the child's last
// step before it runs the command.
void loadFilter(const std::vector<Setting> &settings) {
    std::string allowed;
    std::vector<Setting> refusals;
    for (const Setting &s : settings) {
        if (s.name == "allow") {
            allowed = s.value;
        } else if (s.name == "refuse") {
            refusals.push_back(s);
        }
    }
    if (allowed.empty()) {
        if (!refusals.empty()) {
            fail("refuse= needs allow=");
        }
        return;
    }
#ifdef ARRANGE_SECCOMP
    const auto number = [](const std::string &name) {
        const int call = seccomp_syscall_resolve_name(name.c_str());
        if (call == __NR_SCMP_ERROR) {
            fail("no such system call: " + name);
        }
        return call;
    };
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (filter == nullptr) {
        fail("seccomp_init failed");
    }
    const auto add = [](int result, const std::string &what) {
        if (result < 0) {
            errno = -result;
            failWithErrno("seccomp rule for " + what);
        }
    };
    // A call refused on one descriptor is allowed on the others; one
    // refused on all is not allowed at all.
    std::map<int, std::optional<int>> refusedOn;
    for (const Setting &s : refusals) {
        const auto colon = s.value.find(':');
        const auto at = s.value.find('@');
        if (colon == std::string::npos) {
            fail("not CALL[@FD]:ERRNO: " + s.value);
        }
        const int call = number(s.value.substr(0, std::min(at, colon)));
        static const std::map<std::string, int> errors{
            {"EAGAIN", EAGAIN}, {"EPERM", EPERM}, {"ENOSYS", ENOSYS}};
        const auto error = errors.find(s.value.substr(colon + 1));
        if (error == errors.end()) {
            fail("unknown error: " + s.value.substr(colon + 1));
        }
        const std::uint32_t refusal = SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error->second));
        if (at < colon) {
            const auto fd = static_cast<scmp_datum_t>(std::stoi(s.value.substr(at + 1)));
            refusedOn[call] = static_cast<int>(fd);
            add(seccomp_rule_add(filter, refusal, call, 1, SCMP_A0(SCMP_CMP_EQ, fd)), s.value);
        } else {
            refusedOn[call] = std::nullopt;
            add(seccomp_rule_add(filter, refusal, call, 0), s.value);
        }
    }
    std::string list = allowed + " execve";
    const auto separator = [](char c) { return c == ',' || c == ';'; };
    std::ranges::replace_if(list, separator, ' ');
    std::istringstream names(list);
    for (std::string name; names >> name;) {
        const int call = number(name);
        const auto refused = refusedOn.find(call);
        if (refused == refusedOn.end()) {
            add(seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0), name);
        } else if (refused->second) {
            add(seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1,
                                 SCMP_A0(SCMP_CMP_NE, static_cast<scmp_datum_t>(*refused->second))),
                name);
        }
    }
    // Not released: the command's exec frees it, and free may make a call
    // that the filter does not allow.
    add(seccomp_load(filter), "loading");
#else
    fail("built without libseccomp (Debian: libseccomp-dev), so allow= cannot be had");
#endif
}

void applyInChild(const Setting &s) {
    if (s.name == "slack") {
        check(prctl(PR_SET_TIMERSLACK, std::strtoul(s.value.c_str(), nullptr, 10)), "prctl");
    } else if (s.name != "allow" && s.name != "refuse") {
        fail("unknown setting: " + s.name);
    }
}

// How each run goes, beside the descriptors and the child's settings.
struct Runs {
    int times = 1;
    bool showMaps = false;
    int stops = 0;
    bool rivalWrites = true;
};

struct Ending {
    std::array<std::string, 3> written;
    std::array<std::string, 3> report;
    std::array<bool, 3> contended{};
    int status = 0;
};

Ending runOnce(const std::vector<Setting> &settings, const std::vector<std::string> &kinds,
               std::vector<char *> &command, const Runs &runs) {
    std::vector<Output> outputs(3);
    for (int fd = 1; fd <= 2; ++fd) {
        if (!kinds[static_cast<std::size_t>(fd)].empty()) {
            Output &out = outputs[static_cast<std::size_t>(fd)];
            out.fd = fd;
            out.kind = kinds[static_cast<std::size_t>(fd)];
            out.showMaps = runs.showMaps;
            out.rivalWrites = runs.rivalWrites;
            prepare(out);
        }
    }
    const pid_t child = check(fork(), "fork");
    if (child == 0) {
        for (const Output &out : outputs) {
            if (out.fd >= 0 && dup2(out.childEnd, out.fd) < 0) {
                failWithErrno("dup2");
            }
        }
        for (const Setting &s : settings) {
            applyInChild(s);
        }
        loadFilter(settings);
        execvp(command.front(), command.data());
        failWithErrno(std::string("cannot run ") + command.front());
    }
    for (Output &out : outputs) {
        if (out.childEnd >= 0) {
            close(out.childEnd);
        }
    }
    Ending ending;
    if (runs.stops > 0) {
        ending.report[0] = stopAsItSleeps(child, runs.stops, "a pause");
    }
    for (Output &out : outputs) {
        if (out.fd >= 0) {
            collect(out, child);
            ending.written.at(static_cast<std::size_t>(out.fd)) = out.written;
            ending.report.at(static_cast<std::size_t>(out.fd)) = out.report;
            ending.contended.at(static_cast<std::size_t>(out.fd)) = out.contended;
        }
    }
    int status = 0;
    check(waitpid(child, &status, 0), "waitpid");
    ending.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return ending;
}

// Runs the command times times, each of which must write, end and be
// reported alike; a rival writer must have written while the command ran
// in one run at least. Returns the first run's ending.
Ending runAll(const std::vector<Setting> &settings, const std::vector<std::string> &kinds,
              std::vector<char *> &command, const Runs &runs) {
    const int times = runs.times;
    Ending first = runOnce(settings, kinds, command, runs);
    std::array<bool, 3> contended = first.contended;
    for (int run = 2; run <= times; ++run) {
        const Ending again = runOnce(settings, kinds, command, runs);
        for (std::size_t fd = 1; fd <= 2; ++fd) {
            contended.at(fd) = contended.at(fd) || again.contended.at(fd);
        }
        if (again.status != first.status || again.written != first.written ||
            again.report != first.report) {
            std::string what = "run " + std::to_string(run) + " of " + std::to_string(times);
            what += " wrote '" + again.written[1] + "' and '" + again.written[2] + "'";
            what += " and ended with " + std::to_string(again.status) + " (" + again.report[0] +
                    again.report[1] + again.report[2] + ")";
            what += ", unlike run 1: '" + first.written[1] + "' and '" + first.written[2] + "', ";
            what += std::to_string(first.status) + " (" + first.report[0] + first.report[1] +
                    first.report[2] + ")";
            fail(what);
        }
    }
    for (std::size_t fd = 1; fd <= 2; ++fd) {
        if ((kinds.at(fd) == "shared-pipe" || kinds.at(fd) == "flooded-tty") && !contended.at(fd)) {
            fail("another writer never wrote to fd " + std::to_string(fd) +
                 " while the command ran, in " + std::to_string(times) + " runs");
        }
    }
    return first;
}

}  // namespace

int main(int argc, char **argv) {
#ifdef __GLIBC__
    // What the child frees once its filter is loaded must make no call,
    // whatever the command's environment asks of malloc, which arrange reads
    // too (MALLOC_MMAP_THRESHOLD_=0 would have it unmap each block): every
    // block comes from the heap, which free does not trim.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    const std::span<char *> args(argv, static_cast<std::size_t>(argc));
    std::vector<Setting> settings;
    std::vector<std::string> kinds(3);
    Runs runs;
    std::size_t at = 1;
    for (; at < args.size() && std::string_view(args[at]) != "--"; ++at) {
        const std::string arg = args[at];
        const auto equals = arg.find('=');
        if (equals == std::string::npos) {
            fail("not a setting: " + arg);
        }
        const std::string name = arg.substr(0, equals);
        const std::string value = arg.substr(equals + 1);
        if (name == "1" || name == "2") {
            kinds[static_cast<std::size_t>(std::stoi(name))] = value;
        } else if (name == "times") {
            runs.times = std::stoi(value);
        } else if (name == "maps") {
            runs.showMaps = value == "yes";
        } else if (name == "stops") {
            runs.stops = std::stoi(value);
        } else if (name == "rival" && value == "none") {
            runs.rivalWrites = false;
        } else {
            settings.push_back({name, value});
        }
    }
    if (at + 1 >= args.size()) {
        fail("usage: arrange [SETTING...] -- COMMAND [ARG...]");
    }
    std::vector<char *> command(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
    command.push_back(nullptr);
    const Ending first = runAll(settings, kinds, command, runs);
    for (int fd = 1; fd <= 2; ++fd) {
        const std::string &bytes = first.written.at(static_cast<std::size_t>(fd));
        if (!kinds[static_cast<std::size_t>(fd)].empty() && !bytes.empty() &&
            write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            failWithErrno("passing on what the command wrote");
        }
    }
    for (const std::string &report : first.report) {
        const std::string line = "arrange: " + report + "\n";
        if (!report.empty() &&
            write(STDERR_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            failWithErrno("saying what was done");
        }
    }
    return first.status;
}
