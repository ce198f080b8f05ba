// SPDX-License-Identifier: MIT
//
// Unit tests for the cutting rule and the line writer, on texts other than
// the program's own; tests/cases.sh holds the executable's behaviour.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>

#include "test.cpp"  // NOLINT(bugprone-suspicious-include): the program's own source, less main

namespace {

using namespace std::string_view_literals;

// One row of the table: a text and what both functions must make of it. The views own nothing; the
// rows below point them at string literals, which outlive every test.
struct CutCase {
    const char *name;
    std::string_view text;
    std::vector<std::string_view> pieces;
    // "tcp" where the text has no separator; a separator at the very start gives an empty protocol
    // instead, not the default.
    std::string_view protocol;
    std::string_view target;
};

// Shows a case by its name, in test listings and failures.
void PrintTo(const CutCase &c, std::ostream *os) {
    *os << c.name;
}

class CutListenAddress : public testing::TestWithParam<CutCase> {};

TEST_P(CutListenAddress, SplitsAndChoosesParts) {
    const CutCase &c = GetParam();
    // EXPECT rather than ASSERT, so a wrong split still lets the chosen parts be checked and
    // reported.
    EXPECT_EQ(splitAll(c.text, separator), c.pieces);
    const ListenAddress parts = cutListenAddress(c.text);
    EXPECT_EQ(parts.listenProtocol, c.protocol);
    EXPECT_EQ(parts.target, c.target);
}

// GoogleTest needs case names that are unique and made of letters, digits or underscores. Texts
// holding a zero byte need the sv suffix, since a view made from a plain literal ends at the first
// zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, CutListenAddress,
    testing::Values(
        CutCase{"FixedAddressDefaultsToTcp", ":80", {":80"}, "tcp", ":80"},
        CutCase{"NoSeparatorKeepsWholeTextAsTarget",
                "localhost:8080",
                {"localhost:8080"},
                "tcp",
                "localhost:8080"},
        CutCase{"EmptyTextGivesTcpAndEmptyTarget", "", {""}, "tcp", ""},
        CutCase{"ProtocolBeforeSeparatorTargetAfter",
                "udp://0.0.0.0:53",
                {"udp", "0.0.0.0:53"},
                "udp",
                "0.0.0.0:53"},
        CutCase{"SeparatorAtStartGivesEmptyProtocol", "://:80", {"", ":80"}, "", ":80"},
        CutCase{"SeparatorAtEndGivesEmptyTarget", "unix://", {"unix", ""}, "unix", ""},
        CutCase{"SeparatorAloneGivesTwoEmptyParts", "://", {"", ""}, "", ""},
        CutCase{
            "SecondSeparatorDropsTheRest", "tcp://a:1://b:2", {"tcp", "a:1", "b:2"}, "tcp", "a:1"},
        CutCase{"AdjacentSeparatorsGiveEmptyTarget", "a://://b", {"a", "", "b"}, "a", ""},
        CutCase{"EveryOccurrenceCounts", "a://b://c://d", {"a", "b", "c", "d"}, "a", "b"},
        CutCase{"ThirdSlashBeginsTarget",
                "unix:///run/app.sock",
                {"unix", "/run/app.sock"},
                "unix",
                "/run/app.sock"},
        CutCase{"ColonSingleSlashIsNoSeparator", "tcp:/x", {"tcp:/x"}, "tcp", "tcp:/x"},
        CutCase{"ReorderedSeparatorIsNoSeparator", "a//:b:/:/", {"a//:b:/:/"}, "tcp", "a//:b:/:/"},
        CutCase{"PartsAreNotFoldedOrTrimmed", " TCP ://  x ", {" TCP ", "  x "}, " TCP ", "  x "},
        CutCase{"BytesPassThroughUnchanged",
                "\0\xff://\n\0"sv,
                {"\0\xff"sv, "\n\0"sv},
                "\0\xff"sv,
                "\n\0"sv}),
    [](const testing::TestParamInfo<CutCase> &each) { return std::string(each.param.name); });

TEST(WriteLine, AppendsOneLineFeed) {
    std::array<int, 2> fds{};
    // Stops here on failure, as fds would still hold zeros and the writes would go to descriptor
    // 0.
    ASSERT_EQ(pipe2(fds.data(), O_CLOEXEC), 0);
    EXPECT_TRUE(writeLine(fds[1], "udp"));
    EXPECT_TRUE(writeLine(fds[1], ""));
    EXPECT_TRUE(writeLine(fds[1], "a\0b"sv));
    // With the write end closed, a read from an empty pipe returns 0 instead of blocking forever.
    close(fds[1]);
    std::array<char, 64> got{};
    // 4 bytes for "udp", 1 for the empty line and 4 for "a\0b", line feeds included; the larger
    // buffer lets surplus bytes show in the count.
    EXPECT_EQ(read(fds[0], got.data(), got.size()), 9);
    EXPECT_EQ(std::string_view(got.data(), 9), "udp\n\na\0b\n"sv);
    close(fds[0]);
}

}  // namespace
