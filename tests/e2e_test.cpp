// SPDX-License-Identifier: MIT
//
// End-to-end tests: the built executable, run as a script would run it, with
// its standard streams, signals and limits arranged for each case.

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "test_support.h"

namespace {

using namespace testsupport;
using testsupport::PrintTo;  // found by argument-dependent lookup for the case tables

constexpr bool programIsStatic = PROGRAM_IS_STATIC;

std::string diagnostic(std::string_view reason) {
    return "listen-address: write error: " + std::string(reason) + "\n";
}

const std::string noSpaceDiagnostic = diagnostic("No space left on device");

// Puts fd on a device that is always full.
void fullDeviceAt(int fd) {
    dup2(open("/dev/full", O_WRONLY), fd);
}

// Puts fd on a terminal whose other side has closed, which fails writes
// with EIO: an error, not a broken pipe.
void hungUpTerminalAt(int fd) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && unlockpt(master) == 0) {
        dup2(ioctl(master, TIOCGPTPEER, O_WRONLY | O_NOCTTY), fd);
        close(master);
    }
}

// Puts fd on a TCP connection whose peer has reset it, which fails writes
// with ECONNRESET: an error, not a broken pipe.
void resetConnectionAt(int fd) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto *generic = static_cast<sockaddr *>(static_cast<void *>(&address));
    socklen_t length = sizeof address;
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    if (bind(listener, generic, length) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, generic, &length) != 0 || connect(client, generic, length) != 0) {
        return;  // standard output stays as it was, and the case fails
    }
    const int peer = accept(listener, nullptr, nullptr);
    const linger reset{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(peer);
    close(listener);
    pollfd arrived{client, POLLIN, 0};
    poll(&arrived, 1, 10000);  // until the reset has reached the client
    dup2(client, fd);
}

// Puts fd on file, under a file size limit of four bytes: room for the
// first line and not the second.
void fourByteLimitAt(int fd, int file) {
    dup2(file, fd);
    const rlimit fourBytes{4, 4};
    setrlimit(RLIMIT_FSIZE, &fourBytes);
}

// Puts fd on a pipe whose reader has gone.
void brokenPipeAt(int fd) {
    std::array<int, 2> fds{};
    if (pipe(fds.data()) == 0) {
        close(fds[0]);
        dup2(fds[1], fd);
    }
}

// Sets the action for signal, and blocks or unblocks it as how says.
void setSignal(int signal, void (*action)(int), int how) {
    std::signal(signal, action);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    sigprocmask(how, &just, nullptr);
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
    EXPECT_EQ(outcome.err, diagnostic(c.reason));
    EXPECT_TRUE(exitedWith(outcome.status, 1));
    EXPECT_EQ(lseek(file, 0, SEEK_SET), 0);
    EXPECT_EQ(readAll(file), c.fileContents);
    close(file);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteError,
    testing::Values(WriteErrorCase{"OnFullDevice", [](int) { fullDeviceAt(STDOUT_FILENO); },
                                   "No space left on device", ""},
                    WriteErrorCase{"OnClosedOutput", [](int) { close(STDOUT_FILENO); },
                                   "Bad file descriptor", ""},
                    WriteErrorCase{"OnTerminalWhoseOtherSideHasClosed",
                                   [](int) { hungUpTerminalAt(STDOUT_FILENO); },
                                   "Input/output error", ""},
                    WriteErrorCase{"OnReadOnlyOutput",
                                   [](int) { dup2(open("/dev/null", O_RDONLY), STDOUT_FILENO); },
                                   "Bad file descriptor", ""},
                    WriteErrorCase{"OnConnectionResetByItsPeer",
                                   [](int) { resetConnectionAt(STDOUT_FILENO); },
                                   "Connection reset by peer", ""},
                    WriteErrorCase{"OnSecondLineOverFileSizeLimitWithSigxfszIgnored",
                                   [](int file) {
                                       std::signal(SIGXFSZ, SIG_IGN);
                                       fourByteLimitAt(STDOUT_FILENO, file);
                                   },
                                   "File too large", firstLine},
                    WriteErrorCase{"OnSecondLineOverFileSizeLimitWithSigxfszBlocked",
                                   [](int file) {
                                       setSignal(SIGXFSZ, SIG_DFL, SIG_BLOCK);
                                       fourByteLimitAt(STDOUT_FILENO, file);
                                   },
                                   "File too large", firstLine}),
    caseName<WriteErrorCase>);

// Where the diagnostic cannot be written either, the status still tells.
struct BrokenErrorCase {
    const char *name;
    std::function<void()> prepare;  // arranges standard error
};

class WriteErrorWithBrokenStandardError : public testing::TestWithParam<BrokenErrorCase> {};

TEST_P(WriteErrorWithBrokenStandardError, StillExitsWithStatusOne) {
    const Outcome outcome = run({program}, [&] {
        fullDeviceAt(STDOUT_FILENO);
        GetParam().prepare();
    });
    EXPECT_TRUE(exitedWith(outcome.status, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, WriteErrorWithBrokenStandardError,
    testing::Values(
        // Not SIGPIPE: a pipeline would take that for its reader's harmless end.
        BrokenErrorCase{"WhenItsReaderHasGone", [] { brokenPipeAt(STDERR_FILENO); }},
        BrokenErrorCase{"WhenItIsFull", [] { fullDeviceAt(STDERR_FILENO); }},
        BrokenErrorCase{"WhenItIsClosed", [] { close(STDERR_FILENO); }}),
    caseName<BrokenErrorCase>);

// Like every other tool, the program is ended by SIGXFSZ at its default
// action when it writes past the file size limit.
TEST(FileSizeLimit, EndsTheProgramBySigxfszAtItsDefault) {
    const int file = memfd_create("stdout", 0);
    ASSERT_GE(file, 0);
    const Outcome outcome = run({program}, [&] {
        noCoreDumps();
        fourByteLimitAt(STDOUT_FILENO, file);
    });
    EXPECT_TRUE(killedBy(outcome.status, SIGXFSZ));
    EXPECT_EQ(lseek(file, 0, SEEK_SET), 0);
    EXPECT_EQ(readAll(file), firstLine);
    close(file);
}

struct BrokenPipeCase {
    const char *name;
    void (*action)(int);
    int how;
    void (*more)() = nullptr;  // anything else to arrange in the child
};

class BrokenPipe : public testing::TestWithParam<BrokenPipeCase> {};

TEST_P(BrokenPipe, EndsBySigpipeSilently) {
    const BrokenPipeCase &c = GetParam();
    const Outcome outcome = run({program}, [&] {
        setSignal(SIGPIPE, c.action, c.how);
        if (c.more != nullptr) {
            c.more();
        }
        brokenPipeAt(STDOUT_FILENO);
    });
    EXPECT_TRUE(killedBy(outcome.status, SIGPIPE));
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    SigpipeStates, BrokenPipe,
    testing::Values(BrokenPipeCase{"WithSigpipeDefault", SIG_DFL, SIG_UNBLOCK},
                    BrokenPipeCase{"WithSigpipeIgnored", SIG_IGN, SIG_UNBLOCK},
                    BrokenPipeCase{"WithSigpipeBlocked", SIG_DFL, SIG_BLOCK},
                    BrokenPipeCase{"WithSigpipeIgnoredAndBlocked", SIG_IGN, SIG_BLOCK},
                    // Only SIGPIPE is unblocked to end the program.
                    BrokenPipeCase{"WithAnotherSignalBlockedAndPending", SIG_DFL, SIG_BLOCK,
                                   [] {
                                       setSignal(SIGUSR1, SIG_DFL, SIG_BLOCK);
                                       raise(SIGUSR1);
                                   }}),
    caseName<BrokenPipeCase>);

// Process 1 of a PID namespace is not ended by a signal at its default
// action, so SIGPIPE cannot end it: it reports the broken pipe like any other
// write error instead.
TEST(BrokenPipe, AsProcessOneOfAPidNamespaceExitsOneWithDiagnostic) {
    if (!installed(tools::unshare)) {
        GTEST_SKIP() << missing(tools::unshare);
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a PID namespace needs root";
    }
    const Outcome outcome = run({tools::unshare.path, "--pid", "--fork", "--", program},
                                [] { brokenPipeAt(STDOUT_FILENO); });
    EXPECT_EQ(outcome.err, diagnostic("Broken pipe"));
    EXPECT_TRUE(exitedWith(outcome.status, 1));
}

// Whether pid has ended, leaving it for its parent to reap.
bool hasExited(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// strace's arguments that run program under it, with its own output in
// log; LeakSanitizer cannot work under ptrace, and is off there.
std::vector<std::string> underStrace(const std::vector<std::string> &options,
                                     const std::string &log) {
    const char *asanOptions = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        "ASAN_OPTIONS=" + std::string(asanOptions != nullptr ? asanOptions : "") +
        ":detect_leaks=0";
    std::vector<std::string> argv{tools::strace.path, "-f", "-qq", "-e", "signal=none", "-E",
                                  noLeakCheck,        "-o", log};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", program});
    return argv;
}

// One system call as strace shows it: its name, its arguments and what it
// returned.
struct TracedCall {
    std::string name;
    std::string args;
    std::string result;
};

// The program's system calls that options select, as strace saw them.
std::vector<TracedCall> traceCalls(const std::vector<std::string> &options,
                                   const std::function<void()> &prepare, Outcome &outcome) {
    const std::string log =
        testing::TempDir() + "listen-address-strace-" + std::to_string(getpid()) + ".log";
    outcome = run(underStrace(options, log), prepare);
    std::vector<TracedCall> calls;
    std::ifstream trace(log);
    for (std::string line; std::getline(trace, line);) {
        const auto open = line.find('(');
        const auto result = line.rfind(" = ");
        if (open == std::string::npos || result == std::string::npos) {
            ADD_FAILURE() << "unexpected trace line: " << line;
            continue;
        }
        const std::string rest = line.substr(result + 3);
        // strace -f puts the process ID first.
        const auto name = line.find_last_of(' ', open) + 1;
        // strace pads a short call with spaces before its result.
        std::string args = line.substr(open + 1, result - open - 1);
        args.erase(args.find_last_not_of(' ') + 1);
        calls.push_back({line.substr(name, open - name), args, rest.substr(0, rest.find(' '))});
    }
    std::remove(log.c_str());
    return calls;
}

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
    std::vector<WriteRequest> requests;
    for (const TracedCall &call :
         traceCalls({"-e", "trace=write,writev,pwrite64,pwritev,pwritev2"}, prepare, outcome)) {
        requests.push_back({std::stoi(call.args), call.result});
    }
    return requests;
}

// What a run must write to standard output and error, and its exit
// status, or the signal that ends it where signal is not 0.
struct Expected {
    std::string out;
    std::string err;
    int status;
    int signal = 0;
};

void expectOutcome(const Outcome &outcome, const Expected &expected) {
    EXPECT_EQ(outcome.out, expected.out);
    EXPECT_EQ(outcome.err, expected.err);
    if (expected.signal != 0) {
        EXPECT_TRUE(killedBy(outcome.status, expected.signal));
    } else {
        EXPECT_TRUE(exitedWith(outcome.status, expected.status));
    }
}

// The write requests the program makes, each line in one.
struct WriteRequestCase {
    const char *name;
    std::function<void()> prepare;
    std::vector<WriteRequest> requests;
    Expected expected;
};

class WriteRequests : public WithStrace<testing::TestWithParam<WriteRequestCase>> {};

TEST_P(WriteRequests, AreOnePerLine) {
    const WriteRequestCase &c = GetParam();
    Outcome outcome;
    EXPECT_EQ(traceWrites(c.prepare, outcome), c.requests);
    expectOutcome(outcome, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, WriteRequests,
    testing::Values(WriteRequestCase{"FourBytesEach",
                                     {},
                                     {{1, "4"}, {1, "4"}},
                                     {std::string(expectedOutput), "", 0}},
                    // Then the diagnostic, and no second line.
                    WriteRequestCase{"NoSecondLineAfterTheFirstFails",
                                     [] { fullDeviceAt(STDOUT_FILENO); },
                                     {{1, "-1"}, {2, std::to_string(noSpaceDiagnostic.size())}},
                                     {"", noSpaceDiagnostic, 1}},
                    // Not tried again: no reader is coming back.
                    WriteRequestCase{"NoSecondTryOnABrokenPipeWithSigpipeIgnored",
                                     [] {
                                         noCoreDumps();
                                         std::signal(SIGPIPE, SIG_IGN);
                                         brokenPipeAt(STDOUT_FILENO);
                                     },
                                     {{1, "-1"}},
                                     {"", "", 0, SIGPIPE}}),
    caseName<WriteRequestCase>);

// Faults that no caller can arrange, made by strace: it can fail the Nth
// call of a system call with an error, or skip it and claim a result.
struct FaultCase {
    const char *name;
    std::vector<std::string> injections;  // each an -e inject= expression
    std::function<void()> prepare;
    Expected expected;
    // Which calls strace traces, and so injects into (all where empty),
    // and what those calls, as traced, must show.
    std::vector<std::string> traced = {};
    std::function<void(const std::vector<TracedCall> &)> trace = {};
};

class InjectedFault : public WithStrace<testing::TestWithParam<FaultCase>> {};

TEST_P(InjectedFault, IsCuredOrReported) {
    const FaultCase &c = GetParam();
    std::vector<std::string> options = c.traced;
    for (const std::string &injection : c.injections) {
        options.insert(options.end(), {"-e", "inject=" + injection});
    }
    Outcome outcome;
    const std::vector<TracedCall> calls = traceCalls(options, c.prepare, outcome);
    expectOutcome(outcome, c.expected);
    if (c.trace) {
        c.trace(calls);
    }
}

// A pause as the trace shows it: a sleep, or a wait on no descriptor with
// a timeout, that went its whole length; its length in nanoseconds, or -1
// for any other call.
long long pauseIn(const TracedCall &call) {
    const bool sleep = call.name == "nanosleep" || call.name == "clock_nanosleep";
    const bool timedWait = isWaitCall(call.name) && call.args.starts_with("0,");
    const auto sec = call.args.find("tv_sec=");
    if (!(sleep || timedWait) || call.result != "0" || sec == std::string::npos) {
        return -1;
    }
    const auto nsec = call.args.find("tv_nsec=", sec);
    const auto usec = call.args.find("tv_usec=", sec);
    const long long seconds = std::stoll(call.args.substr(sec + 7));
    if (nsec != std::string::npos) {
        return seconds * 1'000'000'000 + std::stoll(call.args.substr(nsec + 8));
    }
    return usec != std::string::npos
               ? seconds * 1'000'000'000 + std::stoll(call.args.substr(usec + 8)) * 1000
               : -1;
}

// What a sleep cut short leaves, as strace writes it into the sleep's
// remainder: a timespec of 0 s and 400,000 ns, as bytes in memory order.
const std::string leftOfASleep = "0000000000000000"
                                 "801a060000000000";

// A file that stands for an output that refuses what its wait says it can
// take, as a file system may: strace traces only that file's writes, and so
// refuses only those, and the diagnostic gets through. One to a process.
const std::string &refusingFile() {
    static const std::string file =
        testing::TempDir() + "listen-address-refusing-" + std::to_string(getpid());
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InjectedFault,
    testing::Values(
        // Repeated after the wait for room, as a refused write is: on a
        // blocking output that stays full, a write that a stop and
        // continue interrupts must not be tried again at once.
        FaultCase{"InterruptedWriteIsRepeatedAfterTheWait",
                  {"writev:error=EINTR:when=1"},
                  {},
                  {std::string(expectedOutput), "", 0},
                  {"-e", "trace=writev," + waitCalls},
                  [](const std::vector<TracedCall> &calls) {
                      ASSERT_GE(calls.size(), 3U);
                      EXPECT_EQ(calls[0].name, "writev");
                      EXPECT_EQ(calls[0].result, "-1");
                      EXPECT_TRUE(isWaitCall(calls[1].name)) << calls[1].name;
                  }},
        // The first line is not written, but taken as two bytes written:
        // its rest, and only that, must follow.
        FaultCase{"PartialWriteIsContinuedWithTheRest",
                  {"writev:retval=2:when=1"},
                  {},
                  {std::string(expectedOutput.substr(2)), "", 0}},
        // Four rounds or more for each line; only the last byte is real.
        FaultCase{
            "ManyPartialWritesAreAllContinued", {"writev:retval=1:when=1..7"}, {}, {"\n", "", 0}},
        FaultCase{"WriteThatTakesNothingIsNoSpace",
                  {"writev:retval=0:when=1"},
                  {},
                  {"", noSpaceDiagnostic, 1}},
        // Errors that waiting cannot cure are not retried, even once.
        FaultCase{"InputOutputErrorIsNotRetried",
                  {"writev:error=EIO:when=1"},
                  {},
                  {"", diagnostic("Input/output error"), 1}},
        FaultCase{"BadDescriptorIsNotRetried",
                  {"writev:error=EBADF:when=1"},
                  {},
                  {"", diagnostic("Bad file descriptor"), 1}},
        FaultCase{"InvalidArgumentIsNotRetried",
                  {"writev:error=EINVAL:when=1"},
                  {},
                  {"", diagnostic("Invalid argument"), 1}},
        FaultCase{"NoBufferSpaceIsNotRetried",
                  {"writev:error=ENOBUFS:when=1"},
                  {},
                  {"", diagnostic("No buffer space available"), 1}},
        FaultCase{"OutOfMemoryIsNotRetried",
                  {"writev:error=ENOMEM:when=1"},
                  {},
                  {"", diagnostic("Cannot allocate memory"), 1}},
        // The patience, on both sides of its end: 52 refusals in a row
        // while the output claims room are waited out, the 53rd is given
        // up, and the diagnostic names the last write's error.
        FaultCase{"FiftyTwoRefusalsInARowAreWaitedOut",
                  {"writev:error=EAGAIN:when=1..52"},
                  {},
                  {std::string(expectedOutput), "", 0}},
        FaultCase{"FiftyThirdRefusalInARowIsGivenUp",
                  {"writev:error=EAGAIN:when=1..53"},
                  {},
                  {"", diagnostic("Resource temporarily unavailable"), 1}},
        FaultCase{"FiftyThirdInterruptionInARowIsGivenUp",
                  {"writev:error=EINTR:when=1..53"},
                  {},
                  {"", diagnostic("Interrupted system call"), 1}},
        // A sleep that is refused, as a seccomp filter may, is made in the
        // wait with a timeout instead; only when that fails too is there
        // no way left to pause, and its error is the diagnostic's.
        FaultCase{"RefusalForASecondWithSleepRefusedIsWaitedOut",
                  {"writev:error=EAGAIN:when=1..21", "nanosleep,clock_nanosleep:error=EPERM"},
                  {},
                  {std::string(expectedOutput), "", 0}},
        FaultCase{"NoWayLeftToPauseIsAnError",
                  {"writev:error=EAGAIN:when=1", "nanosleep,clock_nanosleep:error=EPERM",
                   waitCalls + ":error=ENOSYS:when=2"},
                  {},
                  {"", diagnostic("Function not implemented"), 1}},
        // A second of timer slack, as a service unit's TimerSlackNSec= may
        // hand down, does not change what is waited out.
        FaultCase{"RefusalForTwoAndAHalfSecondsUnderASecondOfTimerSlackIsWaitedOut",
                  {"writev:error=EAGAIN:when=1..45"},
                  [] { prctl(PR_SET_TIMERSLACK, 1'000'000'000UL); },
                  {std::string(expectedOutput), "", 0}},
        // Ten rounds of eight refusals while the wait says there is room,
        // each round ended by a wait that sleeps (the ninth wait is told the
        // output is full, and the real wait then finds room): with the pauses
        // started afresh after each sleep, the rounds add up to far less
        // than the writer's patience, but to more without that.
        FaultCase{"WaitThatSleptStartsTheBackoffAfresh",
                  {"writev:error=EAGAIN:when=1..90", waitCalls + ":retval=0:when=9+10"},
                  {},
                  {std::string(expectedOutput), "", 0}},
        // Eight refusals, the eighth ended by a wait that sleeps, then 52
        // more while the wait says there is room: the wait that slept
        // started the pauses afresh at 1 ms, so the 52 are waited out.
        // Pauses that went on at 64 ms would give up at the 48th.
        FaultCase{"FiftyTwoRefusalsAfterAWaitThatSleptAreWaitedOut",
                  {"writev:error=EAGAIN:when=1..60", waitCalls + ":retval=0:when=8"},
                  {},
                  {std::string(expectedOutput), "", 0}},
        // Inherited timer slack would stretch every pause, so the program
        // makes its own as tight as it goes, 1 ns, once and before the
        // first pause.
        FaultCase{"TimerSlackIsMadeOneNanosecondBeforeTheFirstPause",
                  {"writev:error=EAGAIN:when=1..2"},
                  {},
                  {std::string(expectedOutput), "", 0},
                  {"-e", "trace=writev,prctl,nanosleep,clock_nanosleep"},
                  [](const std::vector<TracedCall> &calls) {
                      std::vector<std::string> seen;
                      for (const TracedCall &call : calls) {
                          if (call.name == "prctl") {
                              seen.push_back("prctl(" + call.args);
                          } else if (call.name != "writev") {
                              seen.emplace_back("sleep");
                          }
                      }
                      EXPECT_EQ(seen, (std::vector<std::string>{"prctl(PR_SET_TIMERSLACK, 1)",
                                                                "sleep", "sleep"}));
                  }},
        // A sleep of 1 ms cut short with 0.4 ms of it left: the wait with
        // a timeout sleeps those 0.4 ms, not the whole pause again.
        FaultCase{"SleepCutShortIsFinishedForWhatWasLeft",
                  {"writev:error=EAGAIN:when=1",
                   "nanosleep:error=EINTR:when=1:poke_exit=@arg2=" + leftOfASleep,
                   "clock_nanosleep:error=EINTR:when=1:poke_exit=@arg4=" + leftOfASleep},
                  {},
                  {std::string(expectedOutput), "", 0},
                  {"-e", "trace=writev,nanosleep,clock_nanosleep," + waitCalls},
                  [](const std::vector<TracedCall> &calls) {
                      std::vector<long long> pauses;
                      for (const TracedCall &call : calls) {
                          if (const long long pause = pauseIn(call); pause >= 0) {
                              pauses.push_back(pause);
                          }
                      }
                      EXPECT_EQ(pauses, std::vector<long long>{400'000});
                  }},
        // The diagnostic is refused too: only the status can tell.
        FaultCase{"EndlessRefusalIsGivenUp", {"writev:error=EAGAIN"}, {}, {"", "", 1}},
        FaultCase{"EndlessRefusalOfAFileIsGivenUpWithTheDiagnostic",
                  {"writev:error=EAGAIN"},
                  [] {
                      dup2(open(refusingFile().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600),
                           STDOUT_FILENO);
                  },
                  {"", diagnostic("Resource temporarily unavailable"), 1},
                  {"-P", refusingFile()},
                  [](const std::vector<TracedCall> &) {
                      std::ifstream file(refusingFile());
                      EXPECT_TRUE(file.is_open());
                      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "");
                      std::remove(refusingFile().c_str());
                  }},
        FaultCase{"EndlessInterruptionIsGivenUp", {"writev:error=EINTR"}, {}, {"", "", 1}},
        FaultCase{"InterruptedWaitIsRepeated",
                  {"writev:error=EAGAIN:when=1", waitCalls + ":error=EINTR:when=1"},
                  {},
                  {std::string(expectedOutput), "", 0}},
        FaultCase{"FailedWaitIsAnError",
                  {"writev:error=EAGAIN:when=1", waitCalls + ":error=ENOMEM:when=1"},
                  {},
                  {"", diagnostic("Cannot allocate memory"), 1}},
        FaultCase{"InterruptedDiagnosticIsRepeated",
                  {"writev:error=EINTR:when=2"},
                  [] { fullDeviceAt(STDOUT_FILENO); },
                  {"", noSpaceDiagnostic, 1}},
        FaultCase{"PartialDiagnosticIsContinuedWithTheRest",
                  {"writev:retval=5:when=2"},
                  [] { fullDeviceAt(STDOUT_FILENO); },
                  {"", noSpaceDiagnostic.substr(5), 1}}),
    caseName<FaultCase>);

// The pauses between the tries of one writer that is refused for good:
// 1, 2, 4, 8, 16 and 32 ms, then 64 ms each until they add up to 3 s, at
// 3.007 s after 52 pauses, and no pause after the 53rd try.
std::vector<long long> patiencePauses() {
    std::vector<long long> pauses{1, 2, 4, 8, 16, 32};
    pauses.resize(52, 64);
    for (long long &pause : pauses) {
        pause *= 1'000'000;
    }
    return pauses;
}

struct PausesCase {
    const char *name;
    std::vector<std::string> injections;  // besides the endless refusal
};

class Refusal : public WithStrace<testing::TestWithParam<PausesCase>> {};

// Each of the two writers, refused for good, tries 53 times with a pause
// between every two tries, and no try back to back.
TEST_P(Refusal, IsPausedOnAsTheRuleSaysAndGivenUpAtTheFiftyThirdTry) {
    std::vector<std::string> options{"-e", "trace=writev,nanosleep,clock_nanosleep," + waitCalls,
                                     "-e", "inject=writev:error=EAGAIN"};
    for (const std::string &injection : GetParam().injections) {
        options.insert(options.end(), {"-e", "inject=" + injection});
    }
    Outcome outcome;
    const std::vector<TracedCall> calls = traceCalls(options, {}, outcome);
    EXPECT_TRUE(exitedWith(outcome.status, 1));
    for (const char *fd : {"1", "2"}) {
        SCOPED_TRACE(std::string("fd ") + fd);
        int tries = 0;
        std::vector<long long> pauses;
        bool lastTryIsOurs = false;
        for (const TracedCall &call : calls) {
            if (call.name == "writev") {
                lastTryIsOurs = call.args.starts_with(std::string(fd) + ",");
                if (lastTryIsOurs) {
                    ++tries;
                    EXPECT_EQ(pauses.size() + 1, tries) << "a try with no pause before it";
                }
            } else if (const long long pause = pauseIn(call); pause >= 0 && lastTryIsOurs) {
                pauses.push_back(pause);
            }
        }
        EXPECT_EQ(tries, 53);
        EXPECT_EQ(pauses, patiencePauses());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endless, Refusal,
    testing::Values(PausesCase{"WithSleepAtHand", {}},
                    PausesCase{"WithSleepRefused", {"nanosleep,clock_nanosleep:error=EPERM"}},
                    PausesCase{"WithSleepInterruptedAtOnce",
                               {"nanosleep,clock_nanosleep:error=EINTR"}},
                    // The pauses may stretch then, but
                    // they are the same pauses.
                    PausesCase{"WithTimerSlackRefused", {"prctl:error=EPERM"}}),
    caseName<PausesCase>);

// An output that refuses for about two seconds although it claims room,
// then takes a byte, then refuses about two seconds more, as a socket at
// its memory limit does with a slow reader, gets both lines: a byte taken
// starts the backoff afresh. The refusals are real, from a full
// non-blocking pipe, whose wait strace makes claim room; the byte is
// strace's too, which takes the 41st write for one byte. The pipe is
// drained once the trace shows 40 refusals after that byte.
class SlowOutput : public WithStrace<> {};

TEST_F(SlowOutput, ByteTakenAfterTwoSecondsOfRefusalsStartsTheBackoffAfresh) {
    std::array<int, 2> fds{};
    makePipe(fds);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (write(fds[1], block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    const std::string log =
        testing::TempDir() + "listen-address-byte-" + std::to_string(getpid()) + ".log";
    const int writeEnd = fds[1];
    const Child child = start(
        underStrace({"-e", "trace=writev,nanosleep,clock_nanosleep," + waitCalls, "-e",
                     "inject=writev:retval=1:when=41", "-e", "inject=" + waitCalls + ":retval=1"},
                    log),
        [&] { dup2(writeEnd, STDOUT_FILENO); });
    close(fds[1]);
    const auto writes = [&] {
        std::ifstream trace(log);
        int count = 0;
        for (std::string line; std::getline(trace, line);) {
            count += line.find(" writev(") != std::string::npos ? 1 : 0;
        }
        return count;
    };
    waitUntil([&] { return writes() >= 81 || hasExited(child.pid); });
    std::string written = readAll(fds[0]);
    close(fds[0]);
    std::erase(written, 'x');
    const Outcome outcome = finish(child);
    // The pause that follows the byte is the first of a fresh count.
    std::string pauseAfterByte;
    std::ifstream trace(log);
    for (std::string line; std::getline(trace, line);) {
        if (line.find(" writev(") != std::string::npos && line.ends_with(" = 1 (INJECTED)")) {
            pauseAfterByte = "none";
        } else if (pauseAfterByte == "none" && line.find("nanosleep(") != std::string::npos) {
            pauseAfterByte = line;
        }
    }
    std::remove(log.c_str());
    EXPECT_NE(pauseAfterByte.find("{tv_sec=0, tv_nsec=1000000}"), std::string::npos)
        << "the pause after the byte: " << pauseAfterByte;
    EXPECT_EQ(written, expectedOutput.substr(1)) << "the byte taken is the first line's first";
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(exitedWith(outcome.status, 0));
}

// Whether pid sleeps, as a process waiting for room does, rather than runs.
bool sleeps(pid_t pid) {
    return isAsleep(processDir(pid));
}

// Stops pid and then continues it, each time until it has happened; false
// if pid has exited instead, which is left for its parent to reap.
bool stopAndContinue(pid_t pid) {
    const auto await = [pid](int event, int code) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, event | WEXITED | WNOWAIT) != 0 ||
            info.si_code != code) {
            return false;
        }
        return waitid(P_PID, static_cast<id_t>(pid), &info, event) == 0;
    };
    return kill(pid, SIGSTOP) == 0 && await(WSTOPPED, CLD_STOPPED) && kill(pid, SIGCONT) == 0 &&
           await(WCONTINUED, CLD_CONTINUED);
}

// A non-blocking stream that is already full when the program starts.
struct FullStreamCase {
    const char *name;
    int fd;                      // the stream that is full
    std::function<void()> more;  // anything else to arrange in the child
    std::string_view expected;   // what the program writes to it
    int status;
};

class NonBlockingAndFull : public testing::TestWithParam<FullStreamCase> {};

// The program must wait for room asleep, not fail and not spin, and then
// write every byte once.
TEST_P(NonBlockingAndFull, IsWaitedOnAsleepAndGetsEveryByteOnce) {
    const FullStreamCase &c = GetParam();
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
    const Child child = start({program}, [&] {
        dup2(writeEnd, c.fd);
        if (c.more) {
            c.more();
        }
    });
    close(fds[1]);

    waitUntil([&] { return sleeps(child.pid) || hasExited(child.pid); });
    EXPECT_TRUE(sleeps(child.pid)) << "never waited for room asleep";
    // Still asleep a while later: waiting, not failing or spinning.
    usleep(200000);
    EXPECT_TRUE(sleeps(child.pid)) << "woke while the stream stayed full";

    const std::string drained = readAll(fds[0]);
    close(fds[0]);
    EXPECT_EQ(drained.size(), filler.size() + c.expected.size());
    EXPECT_TRUE(drained.compare(0, filler.size(), filler) == 0) << "filler changed";
    EXPECT_EQ(drained.substr(std::min(filler.size(), drained.size())), c.expected);

    const Outcome outcome = finish(child);
    EXPECT_TRUE(exitedWith(outcome.status, c.status));
}

std::vector<FullStreamCase> fullStreamCases() {
    std::vector<FullStreamCase> cases{
        {"StandardOutput", STDOUT_FILENO, {}, expectedOutput, 0},
        {"StandardErrorWithTheDiagnostic", STDERR_FILENO, [] { fullDeviceAt(STDOUT_FILENO); },
         noSpaceDiagnostic, 1},
    };
    // poll cannot wait on any descriptor under this limit. A dynamically
    // linked build, as under the sanitizers, cannot even load its libraries.
    if (programIsStatic) {
        cases.push_back({"StandardOutputUnderDescriptorLimitZero", STDOUT_FILENO,
                         [] {
                             const rlimit none{0, 0};
                             setrlimit(RLIMIT_NOFILE, &none);
                         },
                         expectedOutput, 0});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, NonBlockingAndFull, testing::ValuesIn(fullStreamCases()),
                         caseName<FullStreamCase>);

// One run of the program on an output that is healthy but busy: what it
// wrote there, less the other writers' bytes, and its exit status.
struct Delivery {
    std::string written;
    int status = -1;
};

// Reads fd on a thread of its own until end of file (or EIO, as a terminal's
// master gives once every other side has closed), keeping every byte other
// than filler, at most size bytes at a time, sleeping pause microseconds
// between reads.
struct BackgroundReader {
    std::string kept;
    std::thread thread;

    BackgroundReader(int fd, char filler, std::size_t size, useconds_t pause) {
        thread = std::thread([this, fd, filler, size, pause] {
            std::vector<char> chunk(size);
            while (true) {
                const ssize_t n = read(fd, chunk.data(), chunk.size());
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    break;
                }
                std::copy_if(chunk.begin(), chunk.begin() + n, std::back_inserter(kept),
                             [filler](char c) { return c != filler; });
                if (pause > 0) {
                    usleep(pause);
                }
            }
        });
    }
};

// Writes filler in blocks of size to fd, blocking, until told to stop.
struct CompetingWriter {
    std::atomic<bool> stop{false};
    std::thread thread;

    CompetingWriter(int fd, char filler, std::size_t size) {
        thread = std::thread([this, fd, filler, size] {
            const std::string block(size, filler);
            while (!stop && write(fd, block.data(), block.size()) > 0) {
            }
        });
    }

    void finish() {
        stop = true;
        thread.join();
    }
};

// A non-blocking pipe that another program fills through its own, blocking
// open of it, in blocks of 1 MiB, while a reader drains it steadily: the
// other writer often takes the room that the program's wait saw.
Delivery sharedNonBlockingPipe() {
    std::array<int, 2> fds{};
    makePipe(fds);
    const int rival =
        open(("/proc/self/fd/" + std::to_string(fds[1])).c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(rival, 0) << std::strerror(errno);
    EXPECT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    BackgroundReader reader(fds[0], 'x', 4096, 0);
    CompetingWriter competitor(rival, 'x', 1 << 20);
    const int writeEnd = fds[1];
    const Outcome outcome = run({program}, [&] { dup2(writeEnd, STDOUT_FILENO); });
    competitor.finish();
    close(rival);
    close(fds[1]);
    reader.thread.join();
    close(fds[0]);
    return {reader.kept, outcome.status};
}

// A non-blocking terminal that another program floods, as yes(1) would,
// and whose other side is read every millisecond: the terminal's write
// lock is mostly held by the other writer, and its buffer mostly full.
Delivery floodedNonBlockingTerminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0) << std::strerror(errno);
    EXPECT_EQ(unlockpt(master), 0);
    const int rival = ioctl(master, TIOCGPTPEER, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    const int output = ioctl(master, TIOCGPTPEER, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(rival, 0) << std::strerror(errno);
    EXPECT_GE(output, 0) << std::strerror(errno);
    termios raw{};
    EXPECT_EQ(tcgetattr(rival, &raw), 0);
    cfmakeraw(&raw);
    EXPECT_EQ(tcsetattr(rival, TCSANOW, &raw), 0);
    BackgroundReader reader(master, 'y', 4096, 1000);
    CompetingWriter competitor(rival, 'y', 8192);
    const Outcome outcome = run({program}, [&] { dup2(output, STDOUT_FILENO); });
    competitor.finish();
    close(rival);
    close(output);
    reader.thread.join();
    close(master);
    return {reader.kept, outcome.status};
}

// A blocking socket with a send timeout, full when the program starts,
// whose process is stopped and continued twenty times, as a container is
// paused and resumed, before the healthy peer reads: each stop makes a
// blocked write fail with EINTR.
Delivery stoppedOnFullSocketWithSendTimeout() {
    std::array<int, 2> ends{};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    const timeval timeout{20, 0};
    EXPECT_EQ(setsockopt(ends[1], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout), 0);
    const std::string block(4096, 'z');
    while (send(ends[1], block.data(), block.size(), MSG_DONTWAIT) > 0) {
    }
    const int writeEnd = ends[1];
    const Child child = start({program}, [&] { dup2(writeEnd, STDOUT_FILENO); });
    close(ends[1]);
    for (int i = 0; i < 20; ++i) {
        waitUntil([&] { return sleeps(child.pid) || hasExited(child.pid); });
        if (!stopAndContinue(child.pid)) {
            break;
        }
    }
    BackgroundReader reader(ends[0], 'z', 65536, 0);
    const Outcome outcome = finish(child);
    reader.thread.join();
    close(ends[0]);
    return {reader.kept, outcome.status};
}

// An output that refuses every write for about a second although its wait
// says it has room, as a socket over its memory cgroup's limit does until
// its peer reads, and then takes them: the program spaces its tries over
// that second. strace refuses the first twenty-one writes.
Delivery refusingWhileReadyForASecond() {
    const Outcome outcome =
        run(underStrace({"-e", "inject=writev:error=EAGAIN:when=1..21"}, "/dev/null"));
    return {outcome.out, outcome.status};
}

struct BusyCase {
    const char *name;
    Delivery (*once)();
    int runs;  // enough that a writer that gives up too soon fails reliably
    bool needsStrace;
};

class BusyOutput : public WithStrace<testing::TestWithParam<BusyCase>> {
  protected:
    [[nodiscard]] bool needsStrace() const override {
        return GetParam().needsStrace;
    }
};

TEST_P(BusyOutput, GetsBothLinesEveryTime) {
    const BusyCase &c = GetParam();
    int failures = 0;
    for (int i = 0; i < c.runs; ++i) {
        const Delivery delivery = c.once();
        if (delivery.written != expectedOutput || !exitedWith(delivery.status, 0)) {
            ++failures;
            ADD_FAILURE() << "run " << i + 1 << ": wrote '" << delivery.written << "', "
                          << describe(delivery.status);
        }
    }
    EXPECT_EQ(failures, 0) << "of " << c.runs << " runs";
}

INSTANTIATE_TEST_SUITE_P(HealthyButBusy, BusyOutput,
                         testing::Values(BusyCase{"NonBlockingPipeSharedWithAnotherWriter",
                                                  sharedNonBlockingPipe, 200, false},
                                         BusyCase{"NonBlockingTerminalFloodedByAnotherWriter",
                                                  floodedNonBlockingTerminal, 10, false},
                                         BusyCase{"FullSocketWithSendTimeoutStoppedAndContinued",
                                                  stoppedOnFullSocketWithSendTimeout, 3, false},
                                         BusyCase{"RefusingWhileReadyForAboutASecond",
                                                  refusingWhileReadyForASecond, 1, true}),
                         caseName<BusyCase>);

}  // namespace
