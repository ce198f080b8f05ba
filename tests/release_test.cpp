// Checks on the executable as shipped: how the file is linked and hardened,
// and that it runs with nothing beside it and on a baseline x86-64 CPU. Each
// check is also run on a build that lacks the property, to show it can fail.

#include <elf.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "child_process.h"

namespace {

using namespace testsupport;
using testsupport::PrintTo;  // found by argument-dependent lookup for the case table

constexpr const char *program = LISTEN_ADDRESS_BINARY;
constexpr const char *unhardened = UNHARDENED_BINARY;
constexpr const char *avx2Probe = AVX2_PROBE_BINARY;
// An empty path means that no emulator was found, and the BaselineCpu test then skips itself.
constexpr const char *qemu = QEMU_BINARY;
constexpr const char *compileCommands = COMPILE_COMMANDS;
constexpr std::string_view expectedOutput = "tcp\n:80\n";

// What the checks need to know of an executable.
struct ElfFacts {
    // Stays false when the header is rejected. The other ELF facts then keep their defaults, some
    // of which look like passes (no interpreter, nothing needed), so test this before trusting
    // them.
    bool valid = false;               // a 64-bit x86-64 ELF file
    bool sharedObjectType = false;    // ET_DYN, as every PIE is
    bool pieFlag = false;             // DF_1_PIE
    bool interpreter = false;         // PT_INTERP
    // Holds "?" for a library whose name cannot be located, so the list is still non-empty and
    // NoSharedLibrary still fails.
    std::vector<std::string> needed;  // DT_NEEDED
    bool relro = false;               // PT_GNU_RELRO
    bool bindNow = false;             // DF_BIND_NOW or DF_1_NOW
    bool stackNote = false;           // PT_GNU_STACK
    bool executableStack = false;     // PF_X on PT_GNU_STACK
    std::string recordedOptions;      // .GCC.command.line
    bool mainStartsWithEndbr64 = false;
    std::string compileCommand;  // how its source was compiled
};

// Copies a T out of the file, or gives nullopt if it does not fit whole. With a 10-byte file and
// an 8-byte T, offset 2 succeeds and offset 3 does not.
template <typename T> std::optional<T> readAt(std::string_view file, std::uint64_t offset) {
    // The offset is compared first so that the subtraction cannot wrap. Adding sizeof(T) to an
    // offset taken from the file could overflow instead.
    if (offset > file.size() || file.size() - offset < sizeof(T)) {
        return std::nullopt;
    }
    T value{};
    // memcpy because the offset need not be aligned for T.
    std::memcpy(&value, file.substr(offset).data(), sizeof(T));
    return value;
}

// The entries of a table that fills bytes, one after another.
template <typename T> std::vector<T> readTable(std::string_view bytes) {
    std::vector<T> entries;
    // The loop ends at the first entry that does not fit, so a partial one at the end is dropped:
    // 40 bytes hold two 16-byte Elf64_Dyn entries.
    for (std::uint64_t at = 0; const auto entry = readAt<T>(bytes, at); at += sizeof(T)) {
        entries.push_back(*entry);
    }
    return entries;
}

// The part of file from offset on, size bytes long or up to its end.
std::string_view region(std::string_view file, std::uint64_t offset, std::uint64_t size) {
    // substr throws if it starts beyond the end, hence the clamp. An offset that is too large
    // gives an empty view, and substr itself cuts an excessive size.
    return file.substr(std::min<std::uint64_t>(offset, file.size()), size);
}

std::string cString(std::string_view file, std::uint64_t offset) {
    const std::string_view rest = file.substr(std::min<std::uint64_t>(offset, file.size()));
    // Without a terminating zero, find returns npos and the string runs to the end of the file.
    return std::string(rest.substr(0, rest.find('\0')));
}

// A file that cannot be opened reads as empty, which inspect then rejects for want of a header.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file offset of a virtual address, through the loadable segments.
std::optional<std::uint64_t> fileOffset(const std::vector<Elf64_Phdr> &segments,
                                        std::uint64_t address) {
    for (const Elf64_Phdr &segment : segments) {
        // The bound is p_filesz, not p_memsz, since zero-filled memory such as .bss has no bytes
        // in the file. For a segment at address 0x2000 and file offset 0x1000, address 0x2345 maps
        // to 0x1345.
        if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
            address - segment.p_vaddr < segment.p_filesz) {
            return segment.p_offset + (address - segment.p_vaddr);
        }
    }
    return std::nullopt;
}

// The compile command of the object in objectDir, from compile_commands.json.
std::string compileCommandFor(const std::string &objectDir) {
    std::ifstream commands(compileCommands);
    for (std::string line; std::getline(commands, line);) {
        // Relies on each command standing on one line of the JSON. The slashes make objectDir
        // match a whole path component, and the first match wins, so one source file's command
        // speaks for the build.
        if (line.find("\"command\"") != std::string::npos &&
            line.find("/" + objectDir + "/") != std::string::npos) {
            return line;
        }
    }
    return {};
}

// Fills the facts that the program headers and the dynamic section can tell. The flags are
// gathered with |= because a later segment or entry must not clear what an earlier one set.
void readSegments(ElfFacts &facts, std::string_view file, const std::vector<Elf64_Phdr> &segments) {
    for (const Elf64_Phdr &segment : segments) {
        facts.interpreter |= segment.p_type == PT_INTERP;
        facts.relro |= segment.p_type == PT_GNU_RELRO;
        if (segment.p_type == PT_GNU_STACK) {
            facts.stackNote = true;
            facts.executableStack = (segment.p_flags & PF_X) != 0;
        }
        if (segment.p_type != PT_DYNAMIC) {
            continue;
        }
        const auto dynamic = readTable<Elf64_Dyn>(region(file, segment.p_offset, segment.p_filesz));
        // The string table is looked up in a pass of its own, since DT_NEEDED entries may come
        // before DT_STRTAB. DT_STRTAB holds a virtual address, so it has to be mapped to a file
        // offset.
        std::optional<std::uint64_t> strings;
        for (const Elf64_Dyn &entry : dynamic) {
            if (entry.d_tag == DT_STRTAB) {
                strings = fileOffset(segments, entry.d_un.d_ptr);
            }
        }
        for (const Elf64_Dyn &entry : dynamic) {
            if (entry.d_tag == DT_NEEDED) {
                facts.needed.push_back(strings ? cString(file, *strings + entry.d_un.d_val) : "?");
            }
            // Immediate binding can be recorded in three ways: by its own tag, in DT_FLAGS or in
            // DT_FLAGS_1. One of them is enough.
            facts.bindNow |= entry.d_tag == DT_BIND_NOW ||
                             (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW) != 0) ||
                             (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW) != 0);
            facts.pieFlag |= entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_PIE) != 0;
        }
    }
}

// Fills the facts that need section headers. In a stripped executable there is no SHT_SYMTAB, so
// main is not found and mainStartsWithEndbr64 stays false.
void readSections(ElfFacts &facts, std::string_view file, const Elf64_Ehdr &header,
                  const std::vector<Elf64_Phdr> &segments) {
    const auto sections = readTable<Elf64_Shdr>(
        region(file, header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr)));
    // Also covers a file with no section headers, where the index 0 is not below the size 0.
    if (header.e_shstrndx >= sections.size()) {
        return;
    }
    const std::uint64_t names = sections[header.e_shstrndx].sh_offset;
    for (const Elf64_Shdr &section : sections) {
        if (cString(file, names + section.sh_name) == ".GCC.command.line") {
            facts.recordedOptions = file.substr(
                std::min<std::uint64_t>(section.sh_offset, file.size()), section.sh_size);
        }
        if (section.sh_type != SHT_SYMTAB || section.sh_link >= sections.size()) {
            continue;
        }
        // For a symbol table, sh_link is the index of the section that holds its names.
        const std::uint64_t symbolNames = sections[section.sh_link].sh_offset;
        for (const Elf64_Sym &symbol :
             readTable<Elf64_Sym>(region(file, section.sh_offset, section.sh_size))) {
            if (ELF64_ST_TYPE(symbol.st_info) == STT_FUNC &&
                cString(file, symbolNames + symbol.st_name) == "main") {
                // In a linked executable st_value is a virtual address, so the code is found
                // through the segments like the string table above.
                const auto code = fileOffset(segments, symbol.st_value);
                facts.mainStartsWithEndbr64 =
                    code && file.substr(*code).starts_with("\xf3\x0f\x1e\xfa");
            }
        }
    }
}

// An executable and the directory of its object files in the build.
struct Build {
    const char *executable;
    const char *objectDir;
};

ElfFacts inspect(const Build &build) {
    ElfFacts facts;
    // Filled before the file is read, so it does not depend on the executable being valid.
    facts.compileCommand = compileCommandFor(build.objectDir);
    const std::string file = readFile(build.executable);
    const auto header = readAt<Elf64_Ehdr>(file, 0);
    // The missing header is tested first because the other terms dereference it. The entry sizes
    // must match because readTable steps by the size of the C struct, not by the size the file
    // states.
    if (!header || header->e_ident[EI_MAG0] != ELFMAG0 || header->e_ident[EI_MAG1] != ELFMAG1 ||
        header->e_ident[EI_MAG2] != ELFMAG2 || header->e_ident[EI_MAG3] != ELFMAG3 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_machine != EM_X86_64 ||
        header->e_phentsize != sizeof(Elf64_Phdr) || header->e_shentsize != sizeof(Elf64_Shdr)) {
        return facts;
    }
    facts.valid = true;
    facts.sharedObjectType = header->e_type == ET_DYN;
    const auto segments = readTable<Elf64_Phdr>(
        region(file, header->e_phoff, std::uint64_t{header->e_phnum} * sizeof(Elf64_Phdr)));
    readSegments(facts, file, segments);
    readSections(facts, file, *header, segments);
    return facts;
}

// Whether options, separated by blanks, hold option as a whole word.
bool hasOption(const std::string &options, std::string_view option) {
    std::istringstream words(options);
    for (std::string word; words >> word;) {
        if (word == option) {
            return true;
        }
    }
    return false;
}

struct Property {
    const char *name;
    bool (*holds)(const ElfFacts &);
};

class ShippedExecutable : public testing::TestWithParam<Property> {
  protected:
    // Both files are inspected once, before the first case, and all cases share the results.
    static void SetUpTestSuite() {
        shipped = inspect({program, "listen-address.dir"});
        weak = inspect({unhardened, "listen-address-unhardened.dir"});
    }
    static ElfFacts shipped;
    static ElfFacts weak;
};
ElfFacts ShippedExecutable::shipped;
ElfFacts ShippedExecutable::weak;

TEST_P(ShippedExecutable, HasWhatAnUnhardenedBuildLacks) {
    // Without these two checks a missing or unreadable file would pass some properties on its
    // default values.
    ASSERT_TRUE(shipped.valid);
    ASSERT_TRUE(weak.valid);
    EXPECT_TRUE(GetParam().holds(shipped)) << "the shipped executable lacks it";
    EXPECT_FALSE(GetParam().holds(weak)) << "the check passes a build without it";
}

INSTANTIATE_TEST_SUITE_P(
    Properties, ShippedExecutable,
    testing::Values(Property{"NoProgramInterpreter",
                             [](const ElfFacts &f) { return !f.interpreter; }},
                    Property{"NoSharedLibrary", [](const ElfFacts &f) { return f.needed.empty(); }},
                    Property{"StaticPie",
                             [](const ElfFacts &f) {
                                 // ET_DYN and DF_1_PIE also hold for a dynamically linked PIE. The
                                 // absent interpreter is what makes it a static one.
                                 return f.sharedObjectType && f.pieFlag && !f.interpreter;
                             }},
                    Property{"FullRelro", [](const ElfFacts &f) { return f.relro && f.bindNow; }},
                    Property{"NonExecutableStack",
                             [](const ElfFacts &f) { return f.stackNote && !f.executableStack; }},
                    Property{"StackProtectorStrong",
                             [](const ElfFacts &f) {
                                 return hasOption(f.recordedOptions, "-fstack-protector-strong");
                             }},
                    Property{"CfProtectionFull",
                             [](const ElfFacts &f) {
                                 // The recorded option shows what was asked for, and the first
                                 // instruction of main that it took effect.
                                 return hasOption(f.recordedOptions, "-fcf-protection=full") &&
                                        f.mainStartsWithEndbr64;
                             }},
                    // The compiler does not record macros in the file, and the program
                    // calls no libc function whose bounds it cannot see, so fortification
                    // leaves no mark there: the compile command is the evidence.
                    Property{"FortifySource3",
                             [](const ElfFacts &f) {
                                 // The last mention decides, as it does for the compiler:
                                 // "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3" passes and the reverse
                                 // order fails. Stepping back 2 takes in the "-D", and 19 is the
                                 // length of the whole option.
                                 const auto last = f.compileCommand.rfind("_FORTIFY_SOURCE");
                                 return last != std::string::npos && last >= 2 &&
                                        f.compileCommand.compare(last - 2, 19,
                                                                 "-D_FORTIFY_SOURCE=3") == 0;
                             }}),
    caseName<Property>);

// Copies the executable at from into a new, otherwise empty directory.
std::string emptyRootWith(const std::string &from) {
    std::string root = testing::TempDir() + "listen-address-root-XXXXXX";
    // mkdtemp replaces the six X's in place, so root holds the real name afterwards. An empty
    // result tells the caller that it failed.
    if (mkdtemp(root.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return {};
    }
    std::filesystem::copy_file(from, root + "/listen-address");
    return root;
}

// Exit status for a refused chroot. It must differ from 0 and 127, which the test below gives
// other meanings.
constexpr int noPrivilege = 77;

Outcome runInRoot(const std::string &root) {
    return run({"/listen-address"}, [&] {
        // The chdir follows the chroot because chroot leaves the working directory outside the new
        // root. _exit ends the process without running exit handlers or flushing stdio buffers
        // inherited from the test.
        if (chroot(root.c_str()) != 0 || chdir("/") != 0) {
            _exit(noPrivilege);
        }
    });
}

TEST(EmptyRoot, RunsWithNothingBesideItWhereADynamicBuildCannot) {
    const std::string root = emptyRootWith(program);
    const std::string dynamicRoot = emptyRootWith(unhardened);
    ASSERT_FALSE(root.empty() || dynamicRoot.empty());
    const Outcome alone = runInRoot(root);
    const Outcome dynamic = runInRoot(dynamicRoot);
    // Removed before the skip and the expectations, so that neither outcome leaves the directories
    // behind.
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(dynamicRoot);
    if (WIFEXITED(alone.status) && WEXITSTATUS(alone.status) == noPrivilege) {
        GTEST_SKIP() << "no privilege to chroot: " << std::strerror(EPERM);
    }

    EXPECT_EQ(alone.out, expectedOutput);
    EXPECT_EQ(alone.err, "");
    EXPECT_TRUE(exitedWith(alone.status, 0));
    // Without its loader and libraries, exec of the dynamic build fails.
    EXPECT_EQ(dynamic.out, "");
    EXPECT_TRUE(exitedWith(dynamic.status, 127));
}

// Setup for the probe runs, one of which is meant to die of a signal that would normally dump
// core.
void noCoreDumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

TEST(BaselineCpu, RunsOnOpteronG1WhichRefusesAvx2) {
    if (*qemu == '\0') {
        GTEST_SKIP() << "qemu-x86_64 is not installed (Debian: qemu-user)";
    }
    const Outcome baseline = run({qemu, "-cpu", "Opteron_G1", program});
    EXPECT_EQ(baseline.out, expectedOutput);
    EXPECT_EQ(baseline.err, "");
    EXPECT_TRUE(exitedWith(baseline.status, 0));

    // The probe is sound where AVX2 exists, and refused where it does not.
    EXPECT_TRUE(exitedWith(run({qemu, "-cpu", "max", avx2Probe}, noCoreDumps).status, 0));
    const Outcome refused = run({qemu, "-cpu", "Opteron_G1", avx2Probe}, noCoreDumps);
    // The emulator ends by the same signal as its guest, so SIGILL shows in the wait status.
    // exitedWith serves here only to describe the actual status in the failure message.
    EXPECT_TRUE(WIFSIGNALED(refused.status) && WTERMSIG(refused.status) == SIGILL)
        << exitedWith(refused.status, 0).message();
}

}  // namespace
