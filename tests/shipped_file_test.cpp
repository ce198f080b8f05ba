// SPDX-License-Identifier: MIT
//
// Checks on the executable as shipped: how the file is linked and hardened.
// Each check is also run on a build that lacks the property, to show it can
// fail. The facts come from binutils, reading the files themselves.

#include <regex>
#include <sstream>

#include "test_support.h"

namespace {

using namespace testsupport;
using testsupport::PrintTo;  // found by argument-dependent lookup for the case table

// The controls, each built beside the program without one of its properties.
constexpr const char *unhardened = UNHARDENED_BINARY;
constexpr const char *cetMarked = CET_MARKED_BINARY;
constexpr const char *cxxRuntimeProbe = CXX_RUNTIME_PROBE_BINARY;
constexpr const char *cLibraryFloor = C_LIBRARY_FLOOR_BINARY;
constexpr const char *readelf = READELF;
constexpr const char *objdump = OBJDUMP;

// What binutils say of an executable.
struct ElfReport {
    std::string header;    // readelf --file-header
    std::string segments;  // readelf --program-headers
    std::string dynamic;   // readelf --dynamic
    std::string notes;     // readelf --notes
    std::string options;   // the compiler's options, recorded in .GCC.command.line
    std::string main;      // objdump's disassembly of main
    std::string own;       // objdump's disassembly of the program's own code
};

std::string ask(const std::vector<std::string> &argv) {
    const Outcome outcome = run(argv);
    EXPECT_TRUE(exitedWith(outcome.status, 0)) << argv[0] << ": " << outcome.err;
    return outcome.out;
}

// The disassembly of the program's own code in file: main and the
// functions of its anonymous namespace, however the compiler has inlined
// them, each from its label to the blank line after it.
std::string ownCodeOf(const std::string &file) {
    std::istringstream lines(ask({objdump, "--disassemble", "--no-show-raw-insn", file}));
    std::string found;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with(">:")) {
            inside = line.ends_with(" <main>:") || line.find("_GLOBAL__N_") != std::string::npos;
        } else if (line.empty()) {
            inside = false;
        }
        if (inside) {
            found += line + "\n";
        }
    }
    return found;
}

ElfReport inspect(const std::string &file) {
    return {ask({readelf, "--wide", "--file-header", file}),
            ask({readelf, "--wide", "--program-headers", file}),
            ask({readelf, "--wide", "--dynamic", file}),
            ask({readelf, "--wide", "--notes", file}),
            ask({readelf, "--string-dump=.GCC.command.line", file}),
            ask({objdump, "--disassemble=main", file}),
            ownCodeOf(file)};
}

// Whether a line of text matches pattern.
bool hasLine(const std::string &text, const char *pattern) {
    const std::regex line(pattern);
    std::istringstream lines(text);
    for (std::string each; std::getline(lines, each);) {
        if (std::regex_search(each, line)) {
            return true;
        }
    }
    return false;
}

bool hasInterpreter(const ElfReport &r) {
    return hasLine(r.segments, R"(^\s*INTERP\s)");
}

// The first instruction after main's label, as objdump shows it.
bool mainBeginsWithEndbr64(const ElfReport &r) {
    const auto label = r.main.find("<main>:\n");
    if (label == std::string::npos) {
        return false;
    }
    const auto first = r.main.find('\n', label) + 1;
    return hasLine(r.main.substr(first, r.main.find('\n', first) - first), R"(\sendbr64\b)");
}

struct Property {
    const char *name;
    bool (*holds)(const ElfReport &);
};

// Each case reads the files itself: a tool that fails there fails the case,
// where a failure in a suite's set-up would have GoogleTest skip it.
class ShippedExecutable : public testing::TestWithParam<Property> {
  protected:
    void SetUp() override {
        shipped = inspect(program);
        weak = inspect(unhardened);
    }
    static ElfReport shipped;
    static ElfReport weak;
};
ElfReport ShippedExecutable::shipped;
ElfReport ShippedExecutable::weak;

TEST_P(ShippedExecutable, HasWhatAnUnhardenedBuildLacks) {
    ASSERT_TRUE(hasLine(shipped.header, R"(Machine:\s+Advanced Micro Devices X86-64)"));
    ASSERT_TRUE(hasLine(weak.header, R"(Machine:\s+Advanced Micro Devices X86-64)"));
    EXPECT_TRUE(GetParam().holds(shipped)) << "the shipped executable lacks it";
    EXPECT_FALSE(GetParam().holds(weak)) << "the check passes a build without it";
}

INSTANTIATE_TEST_SUITE_P(
    Properties, ShippedExecutable,
    testing::Values(
        Property{"NoProgramInterpreter", [](const ElfReport &r) { return !hasInterpreter(r); }},
        Property{"NoSharedLibrary",
                 [](const ElfReport &r) { return !hasLine(r.dynamic, R"(\(NEEDED\))"); }},
        Property{"StaticPie",
                 [](const ElfReport &r) {
                     return hasLine(r.header, R"(Type:\s+DYN\b)") &&
                            hasLine(r.dynamic, R"(\(FLAGS_1\).*\bPIE\b)") && !hasInterpreter(r);
                 }},
        Property{"FullRelro",
                 [](const ElfReport &r) {
                     return hasLine(r.segments, R"(^\s*GNU_RELRO\s)") &&
                            (hasLine(r.dynamic, R"(\(BIND_NOW\)|\(FLAGS\).*\bBIND_NOW\b)") ||
                             hasLine(r.dynamic, R"(\(FLAGS_1\).*\bNOW\b)"));
                 }},
        // Packed relative relocations (DT_RELR) are what keep the C
        // library's start-up at its floor.
        Property{"PackedRelativeRelocations",
                 [](const ElfReport &r) { return hasLine(r.dynamic, R"(\(RELR\))"); }},
        Property{"NonExecutableStack",
                 [](const ElfReport &r) {
                     return hasLine(r.segments, R"(^\s*GNU_STACK\s.*\sRW\s+0x[0-9a-f]+$)");
                 }},
        // The line writer keeps its request, an array of iovec and no
        // character buffer, on the stack: only the strong stack protector
        // guards such a frame, with a canary checked before it returns.
        Property{"StackProtectorStrong",
                 [](const ElfReport &r) {
                     return hasLine(r.own, R"(^[0-9a-f]+ <main>:$)") &&
                            hasLine(r.own, R"(\scall\s.*<__stack_chk_fail(@plt)?>)");
                 }},
        // The program's own code, not the whole file: see ControlFlowMarking.
        Property{"OwnCodeBuiltForControlFlowProtection",
                 [](const ElfReport &r) {
                     return hasLine(r.options, R"(\s-fcf-protection=full(\s|$))") &&
                            mainBeginsWithEndbr64(r);
                 }}),
    caseName<Property>);

bool claimsIbtOrShstk(const ElfReport &r) {
    return hasLine(r.notes, R"(x86 feature:.*\b(IBT|SHSTK)\b)");
}

// Many objects of the static C library, its start-up code among them, carry
// no IBT or SHSTK property, so the linker leaves the marking off the whole
// file, however the program's own code is built; the file must not claim
// what it does not hold. The same program linked with the marking forced
// shows that the check sees it.
TEST(ControlFlowMarking, FileClaimsNeitherIbtNorShstk) {
    const ElfReport shipped = inspect(program);
    EXPECT_TRUE(hasLine(shipped.notes, R"(NT_GNU_PROPERTY_TYPE_0)")) << "no property note read";
    EXPECT_FALSE(claimsIbtOrShstk(shipped)) << shipped.notes;
    EXPECT_TRUE(claimsIbtOrShstk(inspect(cetMarked))) << "the check misses a marked file";
}

// The number of static initialisers a file runs before main: the entries
// of its .init_array, from readelf's section headers; -1 if it has none.
long long staticInitialisers(const std::string &file) {
    const std::regex header(R"(\]\s+\.init_array\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s)");
    std::istringstream lines(ask({readelf, "--wide", "--section-headers", file}));
    std::smatch found;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, found, header)) {
            return std::stoll(found[1].str(), nullptr, 16) / static_cast<long long>(sizeof(void *));
        }
    }
    return -1;
}

// Symbols of the C++ runtime library: its exception handling (the
// personality routine, __cxa_throw and its kin), the std, __gnu_cxx and
// __cxxabiv1 namespaces, and type information. __cxa_atexit and
// __cxa_finalize are the C library's. Weak symbols are left out: they are
// the program's own copies of header-only templates (std::span's members,
// say), which an unoptimized build keeps out of line.
bool holdsCxxRuntime(const std::string &file) {
    return hasLine(ask({readelf, "--wide", "--syms", file}),
                   R"(\s(LOCAL|GLOBAL)\s.*\s(__gxx_personality_v0|)"
                   R"(__cxa_(throw|begin_catch|allocate_exception)|)"
                   R"(_ZN?K?St|_ZN9__gnu_cxx|_ZN10__cxxabiv1|_ZT[ISV])\w*$)");
}

// The program starts as a C program does: none of the C++ runtime's code,
// and no static initialiser (its exception machinery's emergency pool) to
// run before main, beyond the one that the C-library floor has too. A
// program that throws, linked as C++ programs are, has both.
TEST(CxxRuntime, IsNotInTheFileWhereAProgramThatThrowsHasIt) {
    const long long floorInitialisers = staticInitialisers(cLibraryFloor);
    ASSERT_GT(floorInitialisers, 0) << "no .init_array read in " << cLibraryFloor;
    EXPECT_FALSE(holdsCxxRuntime(program));
    EXPECT_EQ(staticInitialisers(program), floorInitialisers);
    EXPECT_TRUE(holdsCxxRuntime(cxxRuntimeProbe)) << "the check misses the C++ runtime";
    EXPECT_GT(staticInitialisers(cxxRuntimeProbe), floorInitialisers)
        << "the check misses a static initialiser";
}

}  // namespace
