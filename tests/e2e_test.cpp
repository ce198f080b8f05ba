// End-to-end tests: the built executable, run as a script would run it, with
// its standard streams, signals and limits arranged for each case.

#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "child_process.h"

namespace {

using namespace testsupport;
using testsupport::PrintTo;  // found by argument-dependent lookup for the case tables

constexpr const char *program = LISTEN_ADDRESS_BINARY;
constexpr const char *strace = STRACE_BINARY;
constexpr std::string_view expectedOutput = "tcp\n:80\n";

void setSigpipe(void (*action)(int), int how) {
    std::signal(SIGPIPE, action);
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    sigprocmask(how, &sigpipe, nullptr);
}

std::array<char *, 1> emptyEnvironment{nullptr};

// The two lines, and nothing else, whatever the caller hands the program.
struct InputCase {
    const char *name;
    std::vector<std::string> args;
    std::function<void()> prepare;
    char *const *envp;
};

class PrintsTheTwoLines : public testing::TestWithParam<InputCase> {};

TEST_P(PrintsTheTwoLines, AndNothingElse) {
    const InputCase &c = GetParam();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Outcome outcome = run(argv, c.prepare, c.envp);
    EXPECT_EQ(outcome.out, expectedOutput);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(exitedWith(outcome.status, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Callers, PrintsTheTwoLines,
    testing::Values(
        InputCase{"WhenRunPlainly", {}, {}, environ},
        InputCase{"WhenGivenArguments", {"--help", "-v", "udp://[::1]:53", ""}, {}, environ},
        InputCase{"WhenStandardInputIsClosed", {}, [] { close(STDIN_FILENO); }, environ},
        InputCase{"WhenEnvironmentIsEmpty", {}, {}, emptyEnvironment.data()}),
    caseName<InputCase>);

struct WriteErrorCase {
    const char *name;
    // Arranges standard output in the child; file is a scratch file there.
    std::function<void(int file)> prepare;
    std::string_view reason;
    std::string_view fileContents;
};

class WriteError : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteError, StopsAndReportsItWithStatusOne) {
    const WriteErrorCase &c = GetParam();
    const int file = memfd_create("stdout", 0);
    ASSERT_GE(file, 0);
    const Outcome outcome = run({program}, [&] { c.prepare(file); });
    EXPECT_EQ(outcome.err, "listen-address: write error: " + std::string(c.reason) + "\n");
    EXPECT_TRUE(exitedWith(outcome.status, 1));
    EXPECT_EQ(lseek(file, 0, SEEK_SET), 0);
    EXPECT_EQ(readAll(file), c.fileContents);
    close(file);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteError,
    testing::Values(WriteErrorCase{"OnFullDevice",
                                   [](int) { dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO); },
                                   "No space left on device", ""},
                    WriteErrorCase{"OnClosedOutput", [](int) { close(STDOUT_FILENO); },
                                   "Bad file descriptor", ""},
                    WriteErrorCase{"OnReadOnlyOutput",
                                   [](int) { dup2(open("/dev/null", O_RDONLY), STDOUT_FILENO); },
                                   "Bad file descriptor", ""},
                    // The first line fits under the file size limit, the second does not.
                    WriteErrorCase{"OnSecondLineOverFileSizeLimit",
                                   [](int file) {
                                       dup2(file, STDOUT_FILENO);
                                       std::signal(SIGXFSZ, SIG_IGN);
                                       const rlimit fourBytes{4, 4};
                                       setrlimit(RLIMIT_FSIZE, &fourBytes);
                                   },
                                   "File too large", "tcp\n"}),
    caseName<WriteErrorCase>);

struct BrokenPipeCase {
    const char *name;
    void (*action)(int);
    int how;
};

class BrokenPipe : public testing::TestWithParam<BrokenPipeCase> {};

TEST_P(BrokenPipe, EndsBySigpipeSilently) {
    const BrokenPipeCase &c = GetParam();
    const Outcome outcome = run({program}, [&] {
        setSigpipe(c.action, c.how);
        std::array<int, 2> fds{};
        if (pipe(fds.data()) == 0) {
            close(fds[0]);
            dup2(fds[1], STDOUT_FILENO);
        }
    });
    EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGPIPE)
        << exitedWith(outcome.status, 0).message();
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(SigpipeStates, BrokenPipe,
                         testing::Values(BrokenPipeCase{"WithSigpipeDefault", SIG_DFL, SIG_UNBLOCK},
                                         BrokenPipeCase{"WithSigpipeIgnored", SIG_IGN, SIG_UNBLOCK},
                                         BrokenPipeCase{"WithSigpipeBlocked", SIG_DFL, SIG_BLOCK},
                                         BrokenPipeCase{"WithSigpipeIgnoredAndBlocked", SIG_IGN,
                                                        SIG_BLOCK}),
                         caseName<BrokenPipeCase>);

// One traced write request: the descriptor and what the call returned.
struct WriteRequest {
    int fd;
    std::string result;
    bool operator==(const WriteRequest &) const = default;
};

void PrintTo(const WriteRequest &request, std::ostream *os) {
    *os << "{fd " << request.fd << " = " << request.result << "}";
}

// Every write-family system call of the program, as strace saw it.
std::vector<WriteRequest> traceWrites(const std::function<void()> &prepare, Outcome &outcome) {
    const std::string log =
        testing::TempDir() + "listen-address-strace-" + std::to_string(getpid()) + ".log";
    // LeakSanitizer cannot work under ptrace; without sanitizers this is unread.
    const char *asanOptions = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        "ASAN_OPTIONS=" + std::string(asanOptions != nullptr ? asanOptions : "") +
        ":detect_leaks=0";
    outcome = run({strace, "-f", "-qq", "-e", "signal=none", "-e",
                   "trace=write,writev,pwrite64,pwritev,pwritev2", "-E", noLeakCheck, "-o", log,
                   "--", program},
                  prepare);
    std::vector<WriteRequest> requests;
    std::ifstream trace(log);
    for (std::string line; std::getline(trace, line);) {
        const auto open = line.find('(');
        const auto result = line.rfind(" = ");
        if (open == std::string::npos || result == std::string::npos) {
            ADD_FAILURE() << "unexpected trace line: " << line;
            continue;
        }
        const std::string rest = line.substr(result + 3);
        requests.push_back({std::stoi(line.substr(open + 1)), rest.substr(0, rest.find(' '))});
    }
    std::remove(log.c_str());
    return requests;
}

TEST(WriteRequests, OneRequestOfFourBytesPerLine) {
    if (*strace == '\0') {
        GTEST_SKIP() << "strace is not installed";
    }
    Outcome outcome;
    const std::vector<WriteRequest> requests = traceWrites({}, outcome);
    EXPECT_EQ(requests, (std::vector<WriteRequest>{{1, "4"}, {1, "4"}}));
    EXPECT_EQ(outcome.out, expectedOutput);
    EXPECT_TRUE(exitedWith(outcome.status, 0));
}

TEST(WriteRequests, NoSecondLineAfterTheFirstFails) {
    if (*strace == '\0') {
        GTEST_SKIP() << "strace is not installed";
    }
    Outcome outcome;
    const std::vector<WriteRequest> requests =
        traceWrites([] { dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO); }, outcome);
    const std::string diagnostic = "listen-address: write error: No space left on device\n";
    EXPECT_EQ(requests,
              (std::vector<WriteRequest>{{1, "-1"}, {2, std::to_string(diagnostic.size())}}));
    EXPECT_EQ(outcome.err, diagnostic);
    EXPECT_TRUE(exitedWith(outcome.status, 1));
}

// The system call that pid sleeps in, or -1 while it runs.
long sleepingSyscall(pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    syscall >> number;
    return number.empty() || number == "running" ? -1 : std::stol(number);
}

bool hasExited(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// A non-blocking standard output that is already full when the program
// starts: it must wait for room, not fail, and then write every byte.
TEST(NonBlockingOutput, FullAtStartIsWaitedOnAndDrained) {
    std::array<int, 2> fds{};
    makePipe(fds);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    std::string filler;
    const std::string block(4096, 'x');
    while (true) {
        const ssize_t n = write(fds[1], block.data(), block.size());
        if (n <= 0) {
            break;
        }
        filler.append(block, 0, static_cast<std::size_t>(n));
    }
    ASSERT_EQ(errno, EAGAIN);

    const int writeEnd = fds[1];
    const Child child = start({program}, [&] { dup2(writeEnd, STDOUT_FILENO); });
    close(fds[1]);

    long waitingIn = -1;
    for (int i = 0; i < 100000; ++i) {
        waitingIn = sleepingSyscall(child.pid);
        if (waitingIn == SYS_poll || waitingIn == SYS_ppoll || hasExited(child.pid)) {
            break;
        }
        usleep(100);
    }
    EXPECT_TRUE(waitingIn == SYS_poll || waitingIn == SYS_ppoll)
        << "not waiting for room; last in system call " << waitingIn;

    const std::string drained = readAll(fds[0]);
    close(fds[0]);
    EXPECT_EQ(drained.size(), filler.size() + expectedOutput.size());
    EXPECT_TRUE(drained.compare(0, filler.size(), filler) == 0) << "filler changed";
    EXPECT_EQ(drained.substr(std::min(filler.size(), drained.size())), expectedOutput);

    const Outcome outcome = finish(child);
    EXPECT_EQ(outcome.out, "");  // its first standard output was replaced
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(exitedWith(outcome.status, 0));
}

}  // namespace
