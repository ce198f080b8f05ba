// SPDX-License-Identifier: MIT
//
// Unit tests for the cutting rule and the line writer, on texts and
// descriptors other than the program's own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <atomic>
#include <string>
#include <thread>

#include "test.cpp"  // NOLINT(bugprone-suspicious-include): the program's own source, less main
#include "test_support.h"

namespace {

using namespace testsupport;
using testsupport::PrintTo;  // found by argument-dependent lookup for the case table

using namespace std::string_view_literals;

struct CutCase {
    const char *name;
    std::string_view text;
    std::vector<std::string_view> pieces;
    std::string_view protocol;
    std::string_view target;
};

class CutListenAddress : public testing::TestWithParam<CutCase> {};

TEST_P(CutListenAddress, SplitsAndChoosesParts) {
    const CutCase &c = GetParam();
    EXPECT_EQ(splitAll(c.text, separator), c.pieces);
    const ListenAddress parts = cutListenAddress(c.text);
    EXPECT_EQ(parts.listenProtocol, c.protocol);
    EXPECT_EQ(parts.target, c.target);
}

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
    caseName<CutCase>);

TEST(WriteLine, AppendsOneLineFeed) {
    std::array<int, 2> fds{};
    makePipe(fds);
    EXPECT_TRUE(writeLine(fds[1], "udp"));
    EXPECT_TRUE(writeLine(fds[1], ""));
    EXPECT_TRUE(writeLine(fds[1], "a\0b"sv));
    close(fds[1]);
    EXPECT_EQ(readAll(fds[0]), "udp\n\na\0b\n"sv);
    close(fds[0]);
}

TEST(WriteLine, ReportsErrorWithErrno) {
    const int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    errno = 0;
    EXPECT_FALSE(writeLine(readOnly, "tcp"));
    EXPECT_EQ(errno, EBADF);
    close(readOnly);
}

// Whether thread tid sleeps waiting for room: in writev on a full blocking
// descriptor, or in the wait that follows a refused or interrupted write.
bool waitsForRoom(pid_t tid) {
    const std::string dir = threadDir(tid);
    const long call = systemCallOf(dir);
    return isAsleep(dir) && (call == SYS_writev || isWaitCall(call));
}

// Writes text as a line to fd on a thread of its own, so that this one can
// watch it, and closes fd once done if asked to.
struct BackgroundWriter {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> finished{false};
    bool written = false;
    int error = 0;
    std::thread thread;

    BackgroundWriter(int fd, const std::string &text, bool closeWhenDone) {
        thread = std::thread([this, fd, &text, closeWhenDone] {
            tid = static_cast<pid_t>(syscall(SYS_gettid));
            written = writeLine(fd, text);
            error = errno;
            finished = true;
            if (closeWhenDone) {
                close(fd);
            }
        });
        while (tid == 0) {
            std::this_thread::yield();
        }
    }

    // Whether the writer, before it finishes, comes to wait for room.
    [[nodiscard]] bool comesToWait() const {
        waitUntil([this] { return finished || waitsForRoom(tid); });
        return waitsForRoom(tid);
    }

    // The same, as a check that adds a failure if it does not.
    [[nodiscard]] bool blocks() const {
        if (!comesToWait()) {
            ADD_FAILURE() << "writer never blocked on the full pipe"
                          << (finished ? ": it returned first" : "");
            return false;
        }
        return true;
    }
};

// A line of text of the length given, in letters.
std::string letters(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

int queuedBytes(int fd) {
    int queued = -1;
    EXPECT_EQ(ioctl(fd, FIONREAD, &queued), 0);
    return queued;
}

std::atomic<int> interruptions{0};

bool waitForInterruption(int count) {
    if (!waitUntil([count] { return interruptions >= count; })) {
        ADD_FAILURE() << "the signal never reached the writer";
        return false;
    }
    return true;
}

// A pipe that holds capacity bytes, and a line of text of a given length
// written to it by a thread while this one watches.
struct LineLength {
    const char *name;
    int overCapacity;  // the text's length less the pipe's capacity
};

class WriteLineThroughFullPipe : public testing::TestWithParam<LineLength> {};

// Whenever the line is larger than the pipe, a signal whose handler does not
// restart system calls is sent twice while the writer waits: the first time
// after part of the line went in (a partial write), the second before any
// more could (an interrupted write). Lengths around the capacity put the end
// of that partial write just before, on and just after the line feed. The
// reader must still get every byte exactly once.
TEST_P(WriteLineThroughFullPipe, FinishesLineAfterPartialAndInterruptedWrites) {
    struct sigaction interrupting {};
    interrupting.sa_handler = [](int) { ++interruptions; };
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &interrupting, &previous), 0);

    std::array<int, 2> fds{};
    const int capacity = makeSmallPipe(fds);
    ASSERT_GT(capacity, 0);
    const int length = capacity + GetParam().overCapacity;
    const std::string text = letters(static_cast<std::size_t>(length));

    // Closed once written, so that the reader below reads to the end,
    // whatever happened.
    BackgroundWriter writer(fds[1], text, true);

    // Stops at the first step that fails, so the writer is still joined.
    const auto interruptTwice = [&] {
        interruptions = 0;
        if (!writer.blocks()) {
            return;
        }
        EXPECT_EQ(queuedBytes(fds[0]), capacity);
        pthread_kill(writer.thread.native_handle(), SIGUSR1);  // writev returns a short count
        if (!waitForInterruption(1) || !writer.blocks()) {
            return;  // not retried, or the pipe no longer full
        }
        EXPECT_EQ(queuedBytes(fds[0]), capacity);
        pthread_kill(writer.thread.native_handle(), SIGUSR1);  // writev fails with EINTR
        if (waitForInterruption(2)) {
            EXPECT_TRUE(writer.comesToWait()) << "not retried after the interruption";
        }
    };
    if (text.size() + 1 > static_cast<std::size_t>(capacity)) {
        interruptTwice();
    }

    const std::string received = readAll(fds[0]);
    writer.thread.join();
    close(fds[0]);
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_TRUE(writer.written) << std::strerror(writer.error);
    EXPECT_TRUE(received == text + "\n")
        << "received " << received.size() << " bytes of " << text.size() + 1;
}

INSTANTIATE_TEST_SUITE_P(Lengths, WriteLineThroughFullPipe,
                         testing::Values(LineLength{"LineFillsThePipeExactly", -1},
                                         LineLength{"LineFeedIsLeftOver", 0},
                                         LineLength{"LastByteAndLineFeedAreLeftOver", 1},
                                         LineLength{"LineSpansSeveralPipefuls", 3 * 4096 + 123}),
                         caseName<LineLength>);

// A line of many pipefuls through a non-blocking pipe whose reader takes
// one pipeful only once the writer has had to wait for room: the writer is
// refused again and again, and must go on as long as each wait is followed
// by progress.
TEST(WriteLine, OutlastsASlowReaderOfANonBlockingPipe) {
    std::array<int, 2> fds{};
    const int capacity = makeSmallPipe(fds);
    ASSERT_GT(capacity, 0);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    constexpr int pipefuls = 32;
    const std::string text(static_cast<std::size_t>(capacity) * pipefuls, 'x');

    BackgroundWriter writer(fds[1], text, false);
    std::string received;
    std::string chunk(static_cast<std::size_t>(capacity), '\0');
    int waits = 0;
    while (true) {
        waits += writer.comesToWait() ? 1 : 0;
        if (writer.finished && queuedBytes(fds[0]) == 0) {
            break;
        }
        const ssize_t n = read(fds[0], chunk.data(), chunk.size());
        if (n <= 0) {
            break;
        }
        received.append(chunk, 0, static_cast<std::size_t>(n));
    }
    writer.thread.join();
    close(fds[0]);
    close(fds[1]);

    EXPECT_TRUE(writer.written) << std::strerror(writer.error);
    EXPECT_GT(waits, pipefuls / 2);
    EXPECT_TRUE(received == text + "\n")
        << "received " << received.size() << " bytes of " << text.size() + 1;
}

}  // namespace
