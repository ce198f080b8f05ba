// SPDX-License-Identifier: MIT
//
// The least a program on the C runtime can do to print the two lines: two
// raw writes from main. The benchmark measures listen-address against it.

#include <unistd.h>

int main() {
    [[maybe_unused]] const ssize_t protocol = write(STDOUT_FILENO, "tcp\n", 4);
    [[maybe_unused]] const ssize_t target = write(STDOUT_FILENO, ":80\n", 4);
    return 0;
}
