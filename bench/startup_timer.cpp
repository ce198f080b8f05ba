// SPDX-License-Identifier: MIT
//
// Spawns each command many times, the commands taking turns, with standard
// output on /dev/null and an empty environment, and prints one line per
// command: the 10th, 50th and 90th percentiles of the wall time from spawn
// to exit in nanoseconds, the median page faults of a run, and the mean user
// and system time of a run in nanoseconds.
//
// usage: startup-timer RUNS -- COMMAND [ARG...] [-- COMMAND [ARG...]]...

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace {

struct Samples {
    std::vector<char *> argv;
    std::vector<long long> nanoseconds;
    std::vector<long> faults;
    long long userNanoseconds = 0;    // summed over the runs
    long long systemNanoseconds = 0;  // summed over the runs
};

constexpr std::size_t low = 10;
constexpr std::size_t middle = 50;
constexpr std::size_t high = 90;

// The value below which percent of the values lie.
template <typename T> T percentile(std::vector<T> values, std::size_t percent) {
    const auto at = values.begin() + static_cast<long>(values.size() * percent / 100);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

long long nanoseconds(const timeval &time) {
    using namespace std::chrono;
    return duration_cast<std::chrono::nanoseconds>(seconds(time.tv_sec) +
                                                   microseconds(time.tv_usec))
        .count();
}

// The same environment, none at all, for every program and every caller:
// the C library's start-up work grows with the environment it is given.
const std::array<char *, 1> emptyEnvironment{nullptr};

[[noreturn]] void fail(const char *what, int error) {
    std::fprintf(stderr, "startup-timer: %s: %s\n", what, std::strerror(error));
    std::exit(2);
}

void runOnce(Samples &samples, const posix_spawn_file_actions_t &toDevNull) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, samples.argv[0], &toDevNull, nullptr, samples.argv.data(),
                                  emptyEnvironment.data());
    if (error != 0) {
        fail(samples.argv[0], error);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        fail("wait4", errno);
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup-timer: %s did not exit with 0\n", samples.argv[0]);
        std::exit(2);
    }
    samples.nanoseconds.push_back(
        std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    samples.faults.push_back(usage.ru_minflt + usage.ru_majflt);
    samples.userNanoseconds += nanoseconds(usage.ru_utime);
    samples.systemNanoseconds += nanoseconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char **argv) {
    const std::span<char *> args(argv, static_cast<std::size_t>(argc));
    if (args.size() < 4 || std::string_view(args[2]) != "--") {
        std::fprintf(stderr, "usage: startup-timer RUNS -- COMMAND [ARG...] [-- COMMAND...]\n");
        return 2;
    }
    const long runs = std::strtol(args[1], nullptr, 10);
    if (runs <= 0) {
        std::fprintf(stderr, "startup-timer: RUNS must be a positive number\n");
        return 2;
    }
    std::vector<Samples> commands;
    for (char *arg : args.subspan(2)) {
        if (std::string_view(arg) == "--") {
            if (!commands.empty()) {
                commands.back().argv.push_back(nullptr);
            }
            commands.emplace_back();
        } else {
            commands.back().argv.push_back(arg);
        }
    }
    commands.back().argv.push_back(nullptr);

    posix_spawn_file_actions_t toDevNull;
    posix_spawn_file_actions_init(&toDevNull);
    posix_spawn_file_actions_addopen(&toDevNull, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    // Taking turns spreads any drift in the machine's speed over all of them.
    for (long run = 0; run < runs; ++run) {
        for (Samples &samples : commands) {
            runOnce(samples, toDevNull);
        }
    }
    for (const Samples &samples : commands) {
        std::printf("%lld %lld %lld %ld %lld %lld\n", percentile(samples.nanoseconds, low),
                    percentile(samples.nanoseconds, middle), percentile(samples.nanoseconds, high),
                    percentile(samples.faults, middle), samples.userNanoseconds / runs,
                    samples.systemNanoseconds / runs);
    }
    return 0;
}
