// SPDX-License-Identifier: MIT
//
// Throws and catches an exception, linked as any C++ program is: a file
// that holds the C++ runtime library, its exception handling and its
// static initialiser, which the shipped executable must not.
int main(int argc, char ** /*argv*/) {
    try {
        if (argc > 1) {
            throw argc;
        }
    } catch (int count) {
        return count;
    }
    return 0;
}
