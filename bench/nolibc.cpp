// SPDX-License-Identifier: MIT
//
// The fastest a program can print the two lines: no C library, no start-up
// code, an entry point that makes the two write system calls and then
// exit_group. Built with SPAWN_ONLY, it makes only the exit_group: the cost
// of starting and ending a process. The benchmark measures both beside the
// program. It prints the program's two lines.

#include <sys/syscall.h>

#include <string_view>

namespace {

long systemCall(long number, long first, const char *second, long third) {
    long result = 0;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(first), "S"(second), "d"(third)
                 : "rcx", "r11", "memory");
    return result;
}

}  // namespace

extern "C" [[noreturn]] void _start() {
#ifndef SPAWN_ONLY
    constexpr std::string_view output = "tcp\n:80\n";
    constexpr std::size_t first = output.find('\n') + 1;
    systemCall(SYS_write, 1, output.data(), static_cast<long>(first));
    systemCall(SYS_write, 1, output.data() + first, static_cast<long>(output.size() - first));
#endif
    systemCall(SYS_exit_group, 0, nullptr, 0);
    __builtin_unreachable();
}
