// SPDX-License-Identifier: MIT
//
// The fastest a program can print the two lines: no C library, no start-up
// code, an entry point that makes the two write system calls and then
// exit_group. Built with SPAWN_ONLY, it makes only the exit_group: the cost
// of starting and ending a process. The benchmark measures both beside the
// program.

#include <sys/syscall.h>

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
    systemCall(SYS_write, 1, "tcp\n", 4);
    systemCall(SYS_write, 1, ":80\n", 4);
#endif
    systemCall(SYS_exit_group, 0, nullptr, 0);
    __builtin_unreachable();
}
