// The key wait's reader: one holder of the terminal at a time, a terminal that goes away, the
// descriptors it uses and the ones it must leave alone. Nothing spins, and a terminal gone stays gone.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "checks.hpp"
#include "console.hpp"
#include "key_reader.hpp"
#include "named_rows.hpp"
#include "pty.hpp"
#include "transcript.hpp"

namespace {

using namespace std::chrono_literals;
using named_rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest's printer finds it by ADL

constexpr const char* program = SELFCALL_EXE;

// The terminal has one holder at a time: while one reader holds it, a second finds no terminal to
// read, and the first goes on as before.
TEST(Holders, ASecondReaderFindsTheTerminalHeld)
{
    pty::Process p([] {
        console::KeyReader first;
        console::KeyReader second;
        if (first.read().key.code != 'a')
            return 10;
        if (second.read().outcome != console::Read::Outcome::gone)
            return 11;
        return first.read().key.code == 'b' ? 0 : 12;
    });
    ASSERT_TRUE(p.wait_for_raw_mode());
    p.type("a");
    ASSERT_TRUE(p.wait_for_input_read());
    p.type("b");
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
    EXPECT_TRUE(pty::same_mode(p.mode(), p.mode_at_start()));
}

// --- A terminal that goes away --------------------------------------------------------------------

TEST(HangUp, EndsTheProgramBySighup)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    p.hang_up();
    EXPECT_TRUE(pty::killed_by(p.wait_exit(), SIGHUP));
}

TEST(HangUp, WithSighupIgnoredEveryWaitEndsAndTheRunCompletes)
{
    pty::Process p(program, {.out = pty::Out::pipe, .ignored = {SIGHUP}});
    ASSERT_TRUE(p.wait_for_raw_mode());
    p.hang_up();
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0)); // within the deadline: no loop on a dead terminal
    EXPECT_EQ(p.stdout_pipe(), transcript::file());
}

TEST(HangUp, WithOutputToTheLostTerminalReportsTheWriteError)
{
    pty::Process p(program, {.stderr_pipe = true, .ignored = {SIGHUP}});
    ASSERT_TRUE(checks::at_wait(p, 0));
    p.hang_up();
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 1));
    EXPECT_EQ(p.stderr_pipe(), "selfcall: write error: Input/output error\n");
}

// A key read together with the one before it is delivered, even once the terminal is gone.
int keeps_what_it_read_ahead()
{
    if (console::getch() != 0xFFFD)
        return 10;
    if (write(STDOUT_FILENO, "first\n", 6) != 6)
        return 11;
    termios t{};
    for (int k = 0; k < 5000 && tcgetattr(STDIN_FILENO, &t) == 0; ++k) // until the terminal hangs up
        std::this_thread::sleep_for(1ms);
    if (console::getch() != 'a')
        return 12;
    return console::getch() == EOF ? 0 : 13;
}

TEST(HangUp, AKeyAlreadyReadIsStillDeliveredThenEof)
{
    pty::Process p(keeps_what_it_read_ahead, {.ignored = {SIGHUP}});
    ASSERT_TRUE(p.wait_for_raw_mode());
    p.type("\xc3" "a"); // a broken character and a letter, in one piece: two keys
    ASSERT_TRUE(p.wait_for_screen("first"));
    p.hang_up();
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
}

// --- Descriptors ----------------------------------------------------------------------------------

struct Closed {
    const char* name;
    std::vector<int> fds;
};

class ClosedStandardDescriptor : public testing::TestWithParam<Closed> {};

// The terminal opened in a wait never takes the place of a closed standard stream, where a later write
// to it would reach the terminal.
TEST_P(ClosedStandardDescriptor, StaysClosedAfterAWait)
{
    const std::vector<int> fds = GetParam().fds;
    pty::Process p([fds] {
        for (const int fd : fds)
            close(fd);
        if (console::getch() != 'a')
            return 10;
        for (const int fd : fds)
            if (fcntl(fd, F_GETFD) != -1)
                return 20 + fd;
        return 0;
    });
    ASSERT_TRUE(p.wait_for_raw_mode());
    p.type("a");
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStandardDescriptor,
                         testing::Values(Closed{"Input", {STDIN_FILENO}}, Closed{"Error", {STDERR_FILENO}},
                                         Closed{"InputAndError", {STDIN_FILENO, STDERR_FILENO}}),
                         named_rows::name<Closed>);

// With every descriptor that select() can watch in use, the terminal cannot be read with a deadline: a
// wait ends at once, and leaves nothing open beyond that limit.
TEST(Descriptors, WithNoneLeftWithinSelectsReachAWaitEndsAtOnce)
{
    constexpr int beyond = 8;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < rlim_t(FD_SETSIZE + beyond))
        GTEST_SKIP() << "the descriptor limit here is below select()'s";
    pty::Process p([] {
        rlimit raised{};
        getrlimit(RLIMIT_NOFILE, &raised);
        raised.rlim_cur = FD_SETSIZE + beyond;
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0)
            return 10;
        for (int fd = 0; fd >= 0 && fd < FD_SETSIZE - 1;)
            fd = dup(STDOUT_FILENO);
        if (console::getch() != EOF)
            return 11;
        for (int fd = FD_SETSIZE; fd < FD_SETSIZE + beyond; ++fd)
            if (fcntl(fd, F_GETFD) != -1)
                return 12;
        return 0;
    });
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
}

} // namespace
