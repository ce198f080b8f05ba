// SPDX-License-Identifier: MIT
//
// Only a function of its own anonymous namespace checks the stack canary,
// not main: a file in which the reader must look past main to find it.
#include <array>

namespace {

[[gnu::noinline]] int sum(int n) {
    std::array<volatile char, 64> buffer{};
    char next = static_cast<char>(n);
    for (volatile char &c : buffer) {
        c = next++;
    }
    int total = 0;
    for (const volatile char &c : buffer) {
        total += c;
    }
    return total;
}

}  // namespace

int main(int argc, char ** /*argv*/) {
    return sum(argc) & 1;
}
