// SPDX-License-Identifier: MIT
//
// Calls one function of the C++ runtime library, std::chrono's clock, and
// nothing of its exception handling: a file whose only mark of that
// library is a std:: symbol, which the reader must still see.
#include <chrono>

int main() {
    return static_cast<int>(std::chrono::system_clock::now().time_since_epoch().count() & 1);
}
