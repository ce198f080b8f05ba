// SPDX-License-Identifier: MIT
//
// The least a program on the C runtime can do to print the two lines: two
// raw writes from main. The benchmark measures listen-address against it.
// The program's two lines, as it prints them.

#include <unistd.h>

#include <string_view>

int main() {
    constexpr std::string_view output = "tcp\n:80\n";
    constexpr std::size_t first = output.find('\n') + 1;
    [[maybe_unused]] const ssize_t protocol = write(STDOUT_FILENO, output.data(), first);
    [[maybe_unused]] const ssize_t target =
        write(STDOUT_FILENO, output.data() + first, output.size() - first);
    return 0;
}
