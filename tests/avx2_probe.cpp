// SPDX-License-Identifier: MIT
//
// Executes one AVX2 instruction and exits 0: a program that a baseline
// x86-64 CPU must refuse with SIGILL.
int main() {
    asm volatile("vpaddd %%ymm0, %%ymm1, %%ymm2" ::: "xmm2");
    return 0;
}
