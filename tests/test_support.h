// SPDX-License-Identifier: MIT
//
// What the test programs share: the program, case tables, and running a
// child process with its standard streams captured.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr const char *program = LISTEN_ADDRESS_BINARY;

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

}  // namespace testsupport
