// SPDX-License-Identifier: MIT
//
// What the test programs share: the program and its expected output, the
// tools some tests need, case tables, running a child process with its
// standard streams captured, and watching a process or thread from /proc.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

inline constexpr const char *program = LISTEN_ADDRESS_BINARY;
inline constexpr std::string_view expectedOutput = LISTEN_ADDRESS_OUTPUT;  // from the build
inline constexpr std::string_view firstLine =
    expectedOutput.substr(0, expectedOutput.find('\n') + 1);

// A tool that some tests run: its path, empty where it is not installed,
// its name and its Debian package.
struct Tool {
    const char *path;
    const char *name;
    const char *package;
};

inline bool installed(const Tool &tool) {
    return *tool.path != '\0';
}

// Why a test that needs tool is skipped.
inline std::string missing(const Tool &tool) {
    return std::string(tool.name) + " is not installed (Debian: " + tool.package + ")";
}

}  // namespace testsupport

#include "tools.h"  // tools::strace, unshare, qemu, readelf, objdump...: written by the build

namespace testsupport {

// A fixture for tests that run the program under strace: where strace is
// missing, each of them reports itself skipped. A table whose cases do not
// all need it says which do.
template <typename Base = testing::Test> class WithStrace : public Base {
  protected:
    [[nodiscard]] virtual bool needsStrace() const {
        return true;
    }
    void SetUp() override {
        if (needsStrace() && !installed(tools::strace)) {
            GTEST_SKIP() << missing(tools::strace);
        }
    }
};

// The wait for room after a refused or interrupted write is select on some
// C libraries and pselect6 on others: strace's names for either, and a test
// of a system call number or name.
inline const std::string waitCalls = "select,pselect6";

inline bool isWaitCall(long number) {
    return number == SYS_select || number == SYS_pselect6;
}

inline bool isWaitCall(std::string_view name) {
    return name == "select" || name == "pselect6";
}

// Polls condition every 100 us, for at most ten seconds; whether it held.
inline bool waitUntil(const std::function<bool()> &condition) {
    for (int i = 0; i < 100000; ++i) {
        if (condition()) {
            return true;
        }
        usleep(100);
    }
    return condition();
}

// The /proc directory of a process, or of a thread of this process.
inline std::string processDir(pid_t pid) {
    return "/proc/" + std::to_string(pid);
}

inline std::string threadDir(pid_t tid) {
    return "/proc/self/task/" + std::to_string(tid);
}

// The state letter that dir's stat file shows (S asleep, R running, T
// stopped...), or '?' if it cannot be read.
inline char stateOf(const std::string &dir) {
    std::ifstream stat(dir + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto state = line.rfind(") ");  // after the name, which may hold anything
    return state != std::string::npos && state + 2 < line.size() ? line[state + 2] : '?';
}

inline bool isAsleep(const std::string &dir) {
    return stateOf(dir) == 'S';
}

// The number of the system call that dir's process or thread is in, or -1.
inline long systemCallOf(const std::string &dir) {
    std::ifstream syscall(dir + "/syscall");
    long number = -1;
    syscall >> number;
    return number;
}

// Names each case of a table after its name field.
template <typename Case> std::string caseName(const testing::TestParamInfo<Case> &param) {
    return param.param.name;
}

// Shows a table's case by its name, in test listings and failures. A test
// file brings it into its own namespace with a using-declaration.
template <typename Case>
requires requires(const Case &c) {
    c.name;
}
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // as waitpid gives it
};

inline std::string readAll(int fd) {
    std::string all;
    std::array<char, 65536> chunk{};
    while (true) {
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ADD_FAILURE() << "read: " << std::strerror(errno);
            break;
        }
        all.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return all;
}

inline void makePipe(std::array<int, 2> &fds) {
    ASSERT_EQ(pipe2(fds.data(), O_CLOEXEC), 0) << std::strerror(errno);
}

// A pipe of the least capacity there is, one page, so that little fills
// it; returns that capacity, or -1 with a failure added.
inline int makeSmallPipe(std::array<int, 2> &fds) {
    makePipe(fds);
    const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
    EXPECT_GT(capacity, 0) << "F_SETPIPE_SZ: " << std::strerror(errno);
    return capacity;
}

// A started child and the read ends of its standard output and error.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// Starts argv with standard output and error on fresh pipes and standard
// input on /dev/null; prepare then runs in the child, just before exec, to
// change any of that.
inline Child start(std::vector<std::string> argv, const std::function<void()> &prepare = {},
                   char *const *envp = environ) {
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    makePipe(out);
    makePipe(err);
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (std::string &arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (prepare) {
            prepare();
        }
        execve(args[0], args.data(), envp);
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    EXPECT_GT(pid, 0) << "fork: " << std::strerror(errno);
    return {pid, out[0], err[0]};
}

// Reads what the child writes until it closes both streams, then reaps it.
inline Outcome finish(const Child &child) {
    Outcome outcome;
    // The outputs here are far smaller than a pipe, so one stream can be read
    // to its end before the other without a deadlock.
    outcome.out = readAll(child.out);
    outcome.err = readAll(child.err);
    close(child.out);
    close(child.err);
    EXPECT_EQ(waitpid(child.pid, &outcome.status, 0), child.pid);
    return outcome;
}

inline Outcome run(std::vector<std::string> argv, const std::function<void()> &prepare = {},
                   char *const *envp = environ) {
    return finish(start(std::move(argv), prepare, envp));
}

// For a child that is meant to die by a signal: no core file.
inline void noCoreDumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// How a process that waitpid gave status for ended, in words.
inline std::string describe(int status) {
    if (WIFSIGNALED(status)) {
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

inline testing::AssertionResult exitedWith(int status, int code) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == code) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << describe(status);
}

inline testing::AssertionResult killedBy(int status, int signal) {
    if (WIFSIGNALED(status) && WTERMSIG(status) == signal) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << describe(status);
}

}  // namespace testsupport
