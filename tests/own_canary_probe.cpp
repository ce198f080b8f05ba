// SPDX-License-Identifier: MIT
//
// Only a function of its own anonymous namespace checks the stack canary,
// not main: a file in which the reader must look past main to find it.
namespace {

[[gnu::noinline]] int sum(int n) {
    volatile char buffer[64];
    for (int i = 0; i < 64; ++i) {
        buffer[i] = static_cast<char>(n + i);
    }
    int total = 0;
    for (int i = 0; i < 64; ++i) {
        total += buffer[i];
    }
    return total;
}

}  // namespace

int main(int argc, char ** /*argv*/) {
    return sum(argc) & 1;
}
