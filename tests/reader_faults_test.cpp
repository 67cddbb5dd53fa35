// The reader at the edges of what the system gives it, through tools/keycodes and through a reader of
// the test's own: only one descriptor left for the terminal, the terminal beyond select()'s reach, a
// hang-up while it waits through a silence, and the descriptors it closes when it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include "checks.hpp"
#include "escape_wait.hpp"
#include "key_reader.hpp"
#include "keycodes.hpp"
#include "keycodes_tool.hpp"
#include "pty.hpp"

namespace {

using namespace std::chrono_literals;
using keycodes_tool::header;

constexpr const char* keycodes_exe = KEYCODES_EXE;

// In a child: takes every free descriptor below `below`, the lowest first; false, with errno, where
// one cannot be had.
bool take_descriptors_below(int below)
{
    for (int fd = fcntl(STDERR_FILENO, F_DUPFD, 0); fd >= 0; fd = fcntl(STDERR_FILENO, F_DUPFD, 0))
        if (fd + 1 >= below)
            return true;
    return false;
}

// Room above select()'s reach: descriptors that the child may use beyond it (a sanitizer's runtime
// makes pipes of its own as it checks).
constexpr rlim_t room = 64;

// Returns whether this process may raise its descriptor limit beyond select()'s reach by `room`.
bool room_beyond_selects_reach()
{
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max >= rlim_t(FD_SETSIZE) + room;
}

// In a child: raises the descriptor limit beyond select()'s reach by `room`; false, with errno, where
// it cannot.
bool raise_beyond_selects_reach()
{
    rlimit beyond{};
    getrlimit(RLIMIT_NOFILE, &beyond);
    beyond.rlim_cur = std::max(beyond.rlim_cur, rlim_t(FD_SETSIZE) + room);
    return setrlimit(RLIMIT_NOFILE, &beyond) == 0;
}

// With one descriptor left for the terminal within select()'s reach, the reader's second descriptor
// (which would be beyond it) is none, and the reader makes the first one non-blocking itself: a lone
// Escape still ends its wait after its silence, not at the next key.
TEST(ReaderFaults, WithOneDescriptorLeftALoneEscapeStillEndsItsWait)
{
    if (!room_beyond_selects_reach())
        GTEST_SKIP() << "the descriptor limit here is too low to pass select()'s";
    if (pty::emulated())
        GTEST_SKIP() << "the emulator takes the lowest free descriptors itself";
    pty::Process p([] {
        if (!raise_beyond_selects_reach())
            return checks::failed("setrlimit(RLIMIT_NOFILE)", errno);
        for (int fd = STDERR_FILENO + 1; fd < FD_SETSIZE; ++fd) // what the test's process had open
            close(fd);
        if (!take_descriptors_below(FD_SETSIZE - 1))
            return checks::failed("dup", errno);
        return keycodes_tool::exec(keycodes_exe);
    });
    ASSERT_TRUE(checks::screen_begins(p, header()));
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("\x1b");
    ASSERT_TRUE(checks::screen_begins(p, header() + "  \"\\x1b\"  code 0x1B, a control key: ends 1 wait\r\n"));
    p.type("QQ");
    EXPECT_TRUE(checks::exited_with(p, 0));
}

// With every descriptor below select()'s reach taken, the tool says why it has no terminal: too many
// open files, the reason a caller can act on.
TEST(ReaderFaults, WithTheTerminalBeyondSelectsReachTheToolSaysTooManyOpenFiles)
{
    if (!room_beyond_selects_reach())
        GTEST_SKIP() << "the descriptor limit here is too low to pass select()'s";
    pty::Process p(
        [] {
            if (!raise_beyond_selects_reach())
                return checks::failed("setrlimit(RLIMIT_NOFILE)", errno);
            if (!take_descriptors_below(FD_SETSIZE))
                return checks::failed("dup", errno);
            return keycodes_tool::exec(keycodes_exe);
        },
        {.stderr_pipe = true});
    EXPECT_TRUE(checks::exited_with(p, 1));
    EXPECT_EQ(p.stderr_pipe(), "keycodes: no terminal to read (/dev/tty: Too many open files)\n");
}

// A hang-up while the tool waits through its silence after a key ends it at once, with the reason:
// the look at the mode after the read that gave no byte fails. (Were that look's failure not heeded,
// only fifty such reads in a row, a second of them, would end it.) The quickest of a few runs counts.
TEST(ReaderFaults, AHangUpDuringTheSilenceEndsTheToolAtOnce)
{
    constexpr std::chrono::milliseconds at_once{500}; // half the second that such reads take to add up
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 3 && quickest >= at_once; ++run) {
        pty::Process p(keycodes_exe, {.stderr_pipe = true, .ignored = {SIGHUP}});
        ASSERT_TRUE(checks::raw_mode(p));
        p.type("a");
        ASSERT_TRUE(checks::screen_begins(p, header() + "  \"a\"  U+0061 'a': ends 1 wait\r\n"));
        const auto start = std::chrono::steady_clock::now();
        p.hang_up();
        ASSERT_TRUE(checks::exited_with(p, 1));
        quickest = std::min(quickest, std::chrono::steady_clock::now() - start);
        EXPECT_EQ(p.stderr_pipe(), "keycodes: no terminal to read (/dev/tty: Input/output error)\n");
    }
    EXPECT_LT(quickest, at_once) << "the hang-up was noticed only after reads of no byte added up";
}

// Returns whether `fd` is an open descriptor.
bool is_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// A reader that ends closes both its descriptors; and one already gone, when it is destroyed later,
// closes nothing that its caller opened meanwhile under the same numbers. The reader's descriptors
// are the two lowest free ones (the terminal, then its non-blocking twin).
TEST(ReaderFaults, AnEndedReaderClosesItsDescriptorsAndLaterNoneOfItsCallers)
{
    pty::Process p([] {
        const int first = fcntl(STDERR_FILENO, F_DUPFD, STDERR_FILENO + 1);
        const int second = fcntl(STDERR_FILENO, F_DUPFD, STDERR_FILENO + 1);
        close(first);
        close(second);
        {
            console::KeyReader reader;
            if (!reader.take())
                return checks::failed("take()", errno);
            if (!is_open(first) || !is_open(second) || isatty(first) == 0 || isatty(second) == 0)
                return checks::failed("the reader's descriptors are not the two lowest free ones");
        }
        if (is_open(first) || is_open(second))
            return checks::failed("a descriptor of the reader's was left open when it ended");

        console::KeyReader holder;
        if (!holder.take())
            return checks::failed("take()", errno);
        std::optional<console::KeyReader> gone(std::in_place);
        if (gone->take()) // the terminal has one holder at a time: this one ends at once
            return checks::failed("a second reader took the terminal");
        const int caller_first = open("/dev/null", O_RDONLY); // the numbers the gone reader had
        const int caller_second = open("/dev/null", O_RDONLY);
        gone.reset();
        if (!is_open(caller_first) || !is_open(caller_second))
            return checks::failed("a reader gone closed its caller's descriptor when it was destroyed");
        return 0;
    });
    EXPECT_TRUE(checks::exited_with(p, 0));
}

} // namespace
