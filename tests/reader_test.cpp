// The key wait's reader: one holder of the terminal at a time, a terminal that goes away, the
// descriptors it uses and the ones it must leave alone. Nothing spins, and a terminal gone stays gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "checks.hpp"
#include "console.hpp"
#include "key_reader.hpp"
#include "named_rows.hpp"
#include "pty.hpp"
#include "transcript.hpp"

// A caller's own signal handler, which does nothing.
extern "C" {
static void do_nothing(int /*sig*/)
{}
}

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
            return checks::failed("the first reader did not read 'a'");
        if (const console::Read r = second.read(); r.outcome != console::Read::Outcome::gone)
            return checks::failed("the second reader's read was not gone while the first held the terminal");
        return first.read().key.code == 'b' ? 0 : checks::failed("the first reader did not read 'b' after that");
    });
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    ASSERT_TRUE(checks::input_read(p));
    p.type("b");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// A reader once gone stays gone, as its header promises: one that found the terminal held finds it
// gone again once the holder ends. A new reader takes the terminal then and reads.
TEST(Holders, AReaderOnceGoneStaysGoneAndANewOneReads)
{
    pty::Process p([] {
        console::KeyReader second;
        {
            console::KeyReader first;
            if (first.read().key.code != 'a')
                return checks::failed("the first reader did not read 'a'");
            const console::Read held = second.read();
            if (held.outcome != console::Read::Outcome::gone)
                return checks::failed("the second reader's read was not gone while the first held the terminal");
            if (held.error != EBUSY)
                return checks::failed("the second reader's read was gone, but not for EBUSY", held.error);
        }
        if (second.read().outcome != console::Read::Outcome::gone)
            return checks::failed("the second reader's read was not gone again once the holder ended");
        console::KeyReader third;
        if (!third.take())
            return checks::failed("a new reader's take() was false once the holder ended");
        if (write(STDOUT_FILENO, "third\n", 6) != 6)
            return checks::failed("write \"third\"", errno);
        return third.read().key.code == 'b' ? 0 : checks::failed("the new reader did not read 'b'");
    });
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    ASSERT_TRUE(checks::screen_begins(p, "third"));
    p.type("b");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// In the background with SIGTTIN and SIGTTOU ignored, nothing lets a reader read: it finds the
// terminal gone, and still gone, at once and leaving the mode alone, once the job is in the foreground.
// The job ends when the test tells it (SIGUSR1), once the test has seen its shell take the terminal
// back: a job that ended by itself would take its session leader with it, and the terminal's
// foreground group, before the test could see it change.
TEST(Holders, GoneInTheBackgroundItIsGoneInTheForegroundToo)
{
    const auto say = [](const char* line) {
        return write(STDOUT_FILENO, line, std::strlen(line)) == ssize_t(std::strlen(line));
    };
    pty::Process p(
        [&] {
            console::KeyReader reader;
            const console::Read first = reader.read();
            if (first.outcome != console::Read::Outcome::gone)
                return checks::failed("in the background, a read was not gone");
            if (!say("gone\n"))
                return checks::failed("write \"gone\"", errno);
            for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                 tcgetpgrp(STDOUT_FILENO) != getpgrp();) {
                if (std::chrono::steady_clock::now() > end)
                    return checks::failed("in the background for a minute: never given the terminal");
                std::this_thread::sleep_for(1ms);
            }
            const console::Read second = reader.read();
            if (second.outcome != console::Read::Outcome::gone)
                return checks::failed("in the foreground, the read after a gone one was not gone");
            if (!say("still gone\n"))
                return checks::failed("write \"still gone\"", errno);
            sigset_t usr1;
            sigemptyset(&usr1);
            sigaddset(&usr1, SIGUSR1);
            int sig = 0;
            if (const int error = sigwait(&usr1, &sig); error != 0)
                return checks::failed("sigwait for SIGUSR1", error); // its error is its result: errno stays
            return tcgetpgrp(STDOUT_FILENO) != getpgrp() ? 0 : checks::failed("told to end in the foreground");
        },
        {.ignored = {SIGTTIN, SIGTTOU}, .blocked = {SIGUSR1}, .as_job = true, .in_background = true});
    ASSERT_TRUE(checks::screen_begins(p, "gone\r\n"));
    ASSERT_TRUE(checks::gave_terminal(p, true));
    EXPECT_TRUE(checks::screen_begins(p, "gone\r\nstill gone\r\n"));
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
    ASSERT_TRUE(checks::gave_terminal(p, false));
    kill(p.pid(), SIGUSR1);
    EXPECT_TRUE(checks::exited_with(p, 0));
}

// A background process group that no shell will bring to the foreground, as `(selfcall &)` leaves
// it: the terminal cannot be taken, and a wait ends at once with EOF, without spinning.
TEST(Holders, InAnOrphanedProcessGroupAWaitEndsAtOnce)
{
    pty::Process p([] {
        int report[2];
        if (pipe(report) != 0)
            return checks::failed("pipe()", errno);
        const pid_t group_leader = fork();
        if (group_leader == 0) {
            setpgid(0, 0);
            const pid_t leader = getpid();
            if (fork() == 0) {
                while (getppid() == leader) // until its parent is gone: the group is orphaned
                    std::this_thread::sleep_for(1ms);
                const char got = console::getch() == EOF ? 'e' : 'k';
                _exit(write(report[1], &got, 1) == 1 ? 0 : 1);
            }
            _exit(0);
        }
        waitpid(group_leader, nullptr, 0);
        close(report[1]);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(report[0], &readable);
        timeval within{5, 0};
        char got = 0;
        if (select(report[0] + 1, &readable, nullptr, nullptr, &within) != 1)
            return checks::failed("no report from the orphaned group's wait within 5 s", errno);
        if (read(report[0], &got, 1) != 1)
            return checks::failed("read the orphaned group's report", errno);
        return got == 'e' ? 0 : checks::failed("the orphaned group's wait read a key, not EOF");
    });
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// A reader whose take() found the terminal held (EBUSY) is gone for good, as one whose read found it
// so: once the holder ends, its read is gone at once, and does not take the terminal and wait.
TEST(Holders, AReaderWhoseTakeFoundTheTerminalHeldStaysGone)
{
    pty::Process p([] {
        console::KeyReader second;
        {
            console::KeyReader first;
            if (!first.take())
                return checks::failed("the first reader's take() was false");
            if (second.take())
                return checks::failed("the second reader's take() was true while the first held the terminal");
        }
        const console::Read after = second.read_within(std::chrono::seconds(1));
        if (after.outcome == console::Read::Outcome::silence)
            return checks::failed("once the holder ended, the second reader took the terminal and waited");
        if (after.outcome != console::Read::Outcome::gone)
            return checks::failed("once the holder ended, the second reader read a key");
        return 0;
    });
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// With no terminal at all (a session of its own, standard input from /dev/null), take() is false, and
// a read is gone.
TEST(Holders, WithNoTerminalTakeIsFalse)
{
    pty::Process p(
        [] {
            console::KeyReader reader;
            if (reader.take())
                return checks::failed("take() was true with no terminal");
            if (reader.read().outcome != console::Read::Outcome::gone)
                return checks::failed("a read after a take() that was false was not gone");
            return 0;
        },
        {.no_terminal = true});
    EXPECT_TRUE(checks::exited_with(p, 0));
}

// A wait through a silence sleeps: a read that finds no key within 1 s takes next to no processor time
// for it (one that spun would take most of the second, even on a loaded machine).
TEST(Holders, AWaitThroughASilenceSleeps)
{
    pty::Process p([] {
        console::KeyReader reader;
        if (reader.read().key.code != 'a')
            return checks::failed("the reader did not read 'a'");
        const auto cpu = [] {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
        };
        const auto before = cpu();
        if (reader.read_within(std::chrono::seconds(1)).outcome != console::Read::Outcome::silence)
            return checks::failed("a read with no key typed within 1 s was no silence");
        const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(cpu() - before);
        if (used > std::chrono::milliseconds(200))
            return checks::failed("a silent wait of 1 s took " + std::to_string(used.count()) +
                                  " ms of processor time: it spun");
        return 0;
    });
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    EXPECT_TRUE(checks::exited_with(p, 0));
}

// A caller's own handler, installed without SA_RESTART: the signal interrupts the wait's read, and the
// wait goes on.
TEST(Holders, ASignalToACallersHandlerDoesNotEndAWait)
{
    pty::Process p([] {
        struct sigaction a = {};
        a.sa_handler = do_nothing;
        sigemptyset(&a.sa_mask);
        a.sa_flags = 0;
        sigaction(SIGWINCH, &a, nullptr);
        return console::getch() == 'a' ? 0 : checks::failed("the wait did not read 'a'");
    });
    ASSERT_TRUE(checks::raw_mode(p));
    for (int k = 0; k < 3; ++k) {
        std::this_thread::sleep_for(10ms);
        kill(p.pid(), SIGWINCH);
    }
    EXPECT_TRUE(checks::quiet_for(p, checks::holding));
    EXPECT_FALSE(p.ended()) << "the signal ended the wait";
    p.type("a");
    EXPECT_TRUE(checks::exited_with(p, 0));
}

// --- A terminal that goes away --------------------------------------------------------------------

TEST(HangUp, EndsTheProgramBySighup)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    p.hang_up();
    EXPECT_TRUE(checks::killed_by(p, SIGHUP));
}

TEST(HangUp, WithSighupIgnoredEveryWaitEndsAndTheRunCompletes)
{
    pty::Process p(program, {.out = pty::Out::pipe, .ignored = {SIGHUP}});
    ASSERT_TRUE(checks::raw_mode(p));
    p.hang_up();
    EXPECT_TRUE(checks::exited_with(p, 0)); // within the deadline: no loop on a dead terminal
    EXPECT_EQ(p.stdout_pipe(), transcript::file());
}

TEST(HangUp, WithOutputToTheLostTerminalReportsTheWriteError)
{
    pty::Process p(program, {.stderr_pipe = true, .ignored = {SIGHUP}});
    ASSERT_TRUE(checks::at_wait(p, 0));
    p.hang_up();
    EXPECT_TRUE(checks::exited_with(p, 1));
    EXPECT_EQ(p.stderr_pipe(), "selfcall: write error: Input/output error\n");
}

// A key read together with the one before it is delivered, even once the terminal is gone.
int keeps_what_it_read_ahead()
{
    if (console::getch() != 0xFFFD)
        return checks::failed("the broken character was not read as U+FFFD");
    if (write(STDOUT_FILENO, "first\n", 6) != 6)
        return checks::failed("write \"first\"", errno);
    termios t{};
    for (int k = 0; k < 5000 && tcgetattr(STDIN_FILENO, &t) == 0; ++k) // until the terminal hangs up
        std::this_thread::sleep_for(1ms);
    if (console::getch() != 'a')
        return checks::failed("the key read ahead, 'a', was not delivered after the hang-up");
    return console::getch() == EOF ? 0 : checks::failed("the read after the hang-up was not EOF");
}

// A read after the terminal hung up between two reads finds it gone at once: it neither waits out its
// quiet time nor reports silence.
TEST(HangUp, AReadAfterAHangUpFindsTheTerminalGone)
{
    pty::Process p(
        [] {
            console::KeyReader reader;
            if (reader.read().key.code != 'a')
                return checks::failed("the reader did not read 'a'");
            if (write(STDOUT_FILENO, "first\n", 6) != 6)
                return checks::failed("write \"first\"", errno);
            termios t{};
            for (int k = 0; k < 5000 && tcgetattr(STDIN_FILENO, &t) == 0; ++k) // until the terminal hangs up
                std::this_thread::sleep_for(1ms);
            return reader.read_within(3s).outcome == console::Read::Outcome::gone
                       ? 0
                       : checks::failed("the read after the hang-up was not gone");
        },
        {.ignored = {SIGHUP}});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    ASSERT_TRUE(checks::screen_begins(p, "first"));
    p.hang_up();
    EXPECT_TRUE(checks::exited_with(p, 0));
}

TEST(HangUp, AKeyAlreadyReadIsStillDeliveredThenEof)
{
    pty::Process p(keeps_what_it_read_ahead, {.ignored = {SIGHUP}});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type(std::string("\xc3") + "a"); // a broken character and a letter, in one piece: two keys
    ASSERT_TRUE(checks::screen_begins(p, "first"));
    p.hang_up();
    EXPECT_TRUE(checks::exited_with(p, 0));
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
            return checks::failed("the wait did not read 'a'");
        for (const int fd : fds)
            if (fcntl(fd, F_GETFD) != -1)
                return checks::failed("the closed standard descriptor " + std::to_string(fd) + " is open");
        return 0;
    });
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    EXPECT_TRUE(checks::exited_with(p, 0));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStandardDescriptor,
                         testing::Values(Closed{"Input", {STDIN_FILENO}}, Closed{"Error", {STDERR_FILENO}},
                                         Closed{"InputAndError", {STDIN_FILENO, STDERR_FILENO}}),
                         named_rows::name<Closed>);

// With few descriptors left the reader still reads, keys of one byte and of several: with only one
// free (none for the second, non-blocking descriptor), or with standard input closed and a limit of
// four (the terminal's descriptor must go above standard error).
struct Few {
    const char* name;
    bool stdin_closed;
};

class FewDescriptors : public testing::TestWithParam<Few> {};

TEST_P(FewDescriptors, AWaitStillReadsALetterAndUp)
{
    const bool stdin_closed = GetParam().stdin_closed;
    pty::Process p([stdin_closed] {
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) // what the test's process had open
            close(fd);
        if (stdin_closed)
            close(STDIN_FILENO);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        const rlimit before = limit;
        limit.rlim_cur = STDERR_FILENO + 2; // one above the lowest descriptor free
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return checks::failed("setrlimit(RLIMIT_NOFILE)", errno);
        const int letter = console::getch();
        const int prefix = console::getch();
        const int second = console::getch();
        setrlimit(RLIMIT_NOFILE, &before); // what the end of a process may need (a sanitizer's report)
        if (letter != 'a')
            return checks::failed("the letter read as " + std::to_string(letter) + ", not 'a'");
        if (prefix != 0xE0 || second != 0x48)
            return checks::failed("the up arrow read as " + std::to_string(prefix) + " " + std::to_string(second) +
                                  ", not 224 72");
        return 0;
    });
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    ASSERT_TRUE(checks::input_read(p));
    p.type("\x1b[A");
    EXPECT_TRUE(checks::exited_with(p, 0));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, FewDescriptors,
                         testing::Values(Few{"OnlyOneFree", false}, Few{"StandardInputClosedAndFourInAll", true}),
                         named_rows::name<Few>);

// A reader that read closes both its descriptors when it ends, as its header promises: the next
// descriptor opened is the lowest that was free before it.
TEST(Descriptors, AReaderThatEndsClosesItsOwn)
{
    pty::Process p([] {
        const int lowest = open("/dev/null", O_RDONLY);
        if (lowest < 0)
            return checks::failed("open /dev/null", errno);
        close(lowest);
        {
            console::KeyReader reader;
            if (reader.read().key.code != 'a')
                return checks::failed("the reader did not read 'a'");
        }
        const int next = open("/dev/null", O_RDONLY);
        if (next != lowest)
            return checks::failed("after the reader ended, open() gave descriptor " + std::to_string(next) + ", not " +
                                  std::to_string(lowest) + ": the reader left its own open");
        return 0;
    });
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    EXPECT_TRUE(checks::exited_with(p, 0));
}

// A reader closes its own descriptors only: one that never read, and one that found no terminal and is
// read again, leave standard input and the files opened after them open.
TEST(Descriptors, AReaderClosesNothingButItsOwn)
{
    pty::Process p(
        [] {
            std::vector<int> files{STDIN_FILENO};
            const auto all_open = [&files] {
                return std::all_of(files.begin(), files.end(),
                                   [](int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; });
            };
            {
                const console::KeyReader never_read;
                files.push_back(open("/dev/null", O_RDONLY));
            }
            if (!all_open())
                return checks::failed("a reader that never read closed a descriptor not its own");
            {
                console::KeyReader without_terminal;
                files.push_back(open("/dev/null", O_RDONLY));
                if (without_terminal.read().outcome != console::Read::Outcome::gone)
                    return checks::failed("without a terminal, a read was not gone");
                files.push_back(open("/dev/null", O_RDONLY));
                if (without_terminal.read().outcome != console::Read::Outcome::gone)
                    return checks::failed("without a terminal, a second read was not gone");
            }
            return all_open() ? 0 : checks::failed("a reader without a terminal closed a descriptor not its own");
        },
        {.no_terminal = true});
    EXPECT_TRUE(checks::exited_with(p, 0));
}

// With every descriptor that select() can watch in use, the terminal cannot be read with a deadline: a
// wait ends at once, and leaves nothing open beyond that limit.
TEST(Descriptors, WithNoneLeftWithinSelectsReachAWaitEndsAtOnce)
{
    constexpr int beyond = 8;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < rlim_t(FD_SETSIZE + beyond))
        GTEST_SKIP() << "the descriptor limit here leaves none beyond select()'s reach";
    pty::Process p([] {
        rlimit raised{};
        getrlimit(RLIMIT_NOFILE, &raised);
        raised.rlim_cur = FD_SETSIZE + beyond;
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0)
            return checks::failed("setrlimit(RLIMIT_NOFILE)", errno);
        for (int fd = 0; fd >= 0 && fd < FD_SETSIZE - 1;)
            fd = dup(STDOUT_FILENO);
        if (console::getch() != EOF)
            return checks::failed("with every descriptor within select()'s reach in use, the wait was not EOF");
        for (int fd = FD_SETSIZE; fd < FD_SETSIZE + beyond; ++fd)
            if (fcntl(fd, F_GETFD) != -1)
                return checks::failed("the wait left descriptor " + std::to_string(fd) + " open");
        return 0;
    });
    EXPECT_TRUE(checks::exited_with(p, 0));
}

} // namespace
