// Faults met at a terminal: output that cannot be written, and input that is broken or hostile.
// Nothing is lost without notice, and no input makes a wait end that should not.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

#include <unistd.h>

#include "checks.hpp"
#include "console.hpp"
#include "escape_wait.hpp"
#include "named_rows.hpp"
#include "output.hpp"
#include "pty.hpp"
#include "transcript.hpp"
#include "unwritable.hpp"

namespace {

using namespace std::chrono_literals;
using named_rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest's printer finds it by ADL

constexpr const char* program = SELFCALL_EXE;

// --- Output that cannot be written ----------------------------------------------------------------

class WriteError : public testing::TestWithParam<unwritable::Output> {};

TEST_P(WriteError, TheRunIsTheSameButEndsWithStatus1AndOneLine)
{
    pty::Launch launch = GetParam().launch;
    launch.stderr_pipe = true;
    pty::Process p(program, launch);
    ASSERT_TRUE(checks::raw_mode(p));
    EXPECT_TRUE(checks::quiet_for(p, checks::holding));
    p.type("abcd"); // the four waits take place as always
    EXPECT_TRUE(checks::exited_with(p, 1));
    EXPECT_EQ(p.stderr_pipe(), std::string("selfcall: write error: ") + GetParam().error + "\n");
    EXPECT_EQ(p.unread_input(), 0);
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteError, testing::ValuesIn(unwritable::outputs()),
                         named_rows::name<unwritable::Output>);

TEST(WriteError, ABrokenPipeWithSigpipeInPlaceEndsBySigpipe)
{
    pty::Process p(program, {.out = pty::Out::broken_pipe});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("abcd");
    EXPECT_TRUE(checks::killed_by(p, SIGPIPE));
}

// The report of a write error goes to a terminal whose output is suspended, and a SIGCONT comes while
// it waits there: the write goes on once the output resumes, and the whole report shows.
TEST(WriteError, TheReportThroughASigcontIsWrittenWhole)
{
    pty::Process p(program, {.out = pty::Out::broken_pipe, .ignored = {SIGPIPE}, .output_suspended = true});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("abcd");
    ASSERT_TRUE(checks::input_read(p));
    ASSERT_TRUE(checks::asleep(p)) << "the report never waited for the suspended output";
    kill(p.pid(), SIGCONT);
    p.suspend_output(false);
    EXPECT_TRUE(checks::screen_begins(p, "selfcall: write error: Broken pipe\r\n"));
    EXPECT_TRUE(checks::exited_with(p, 1));
}

// A write that fails before a wait, and one after it that succeeds, as the run writes to a terminal
// (a line at a time) and ends (entry.cpp): the end names the first failure's reason, though the wait
// between, for an Escape alone, looked for the rest of a sequence and found none (EAGAIN).
TEST(WriteError, AWriteThatFailedBeforeAWaitIsReportedWithItsReason)
{
    pty::Process p(
        [] {
            std::setvbuf(stdout, nullptr, _IOLBF, 0); // as to a terminal, before the descriptor goes
            const int out = dup(STDOUT_FILENO);
            close(STDOUT_FILENO);
            if (std::printf("lost\n") >= 0 || errno != EBADF)
                return checks::failed("the write to a closed descriptor did not fail with EBADF", errno);
            if (dup2(out, STDOUT_FILENO) != STDOUT_FILENO)
                return checks::failed("dup2", errno);
            console::getch();
            std::printf("written\n");
            return output::close_stdout("child", 0, errno);
        },
        {.stderr_pipe = true});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("\x1b");
    EXPECT_TRUE(checks::exited_with(p, 1));
    EXPECT_EQ(p.stderr_pipe(), "child: write error: Bad file descriptor\n");
    EXPECT_EQ(p.screen(), "written\r\n");
}

// --- Broken or hostile input ----------------------------------------------------------------------

TEST(HostileInput, SequencesThatAreNoKeyEndNoWait)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    // A sequence far too long to keep, yet short enough to arrive in one piece: with a pause in it, a
    // cut-short sequence would rightly count as a key.
    std::string junk = "\x1b[<0;12;40M\x1b[<0;12;40m\x1b[M !!\x1b[I\x1b[O\x1b[200~\x1b[201~\x1b[";
    for (int k = 0; k < 1500; ++k)
        junk += "1;";
    junk += "M";
    p.type(junk);
    ASSERT_TRUE(checks::input_read(p));
    EXPECT_TRUE(checks::quiet_for(p, checks::holding)) << "a wait ended";
    p.type(std::string("\xc3") + "a"); // a broken character, then a letter: two keys, two waits
    ASSERT_TRUE(checks::at_wait(p, 2));
    EXPECT_TRUE(checks::holds(p, 2));
}

// The gap between two pieces of input over a slow link, and the most a gap may grow to on a busy machine
// for the pieces to arrive within the Escape's wait all the same.
constexpr auto slow_link_gap = keys::escape_wait / 5;
constexpr auto longest_gap = keys::escape_wait * 4 / 5;

// Types `pieces` one by one, slow_link_gap apart. False if this machine is too busy to keep the gaps
// within longest_gap.
bool type_slowly(pty::Process& p, std::initializer_list<const char*> pieces)
{
    auto last = std::chrono::steady_clock::now();
    for (const char* piece : pieces) {
        p.type(piece);
        std::this_thread::sleep_for(slow_link_gap);
        const auto now = std::chrono::steady_clock::now();
        if (now - last > longest_gap)
            return false;
        last = now;
    }
    return true;
}

// How many runs a test of timing is given: where this machine is too busy to keep the timing in one,
// it tries again in the next, and skips only where none kept it.
constexpr int runs_to_keep_the_timing = 5;

// Starts the program and, once its first wait has begun, gives the run to `type`, which types into it
// and returns false where the timing was not kept; then `check` checks the run. A run whose timing was
// not kept is checked no further: the next one takes its place.
void in_time(const std::function<bool(pty::Process&)>& type, const std::function<void(pty::Process&)>& check)
{
    for (int run = 0; run < runs_to_keep_the_timing; ++run) {
        pty::Process p(program);
        ASSERT_TRUE(checks::at_wait(p, 0));
        if (type(p)) {
            check(p);
            return;
        }
    }
    GTEST_SKIP() << "too busy: " << runs_to_keep_the_timing << " runs missed the Escape wait's timing";
}

TEST(HostileInput, AKeyArrivingInPiecesIsStillOneKey)
{
    in_time(
        [](pty::Process& p) {
            return type_slowly(p, {"\x1b", "[1", ";", "5", "A"}); // Ctrl+Up
        },
        [](pty::Process& p) {
            ASSERT_TRUE(checks::at_wait(p, 2)); // one two-code key: waits 1 and 2
            EXPECT_TRUE(checks::holds(p, 2));
        });
}

// A signal that the program handles wakes it during the Escape's silence; the silence goes on for its
// full length, so the rest of the sequence still makes one key. SIGTSTP is handled, and stops nothing
// here: the program's process group has no shell, and the system discards a stop it would get. (A
// continue, SIGCONT, would end the silence: it tells the program that it was stopped.)
TEST(HostileInput, ASignalDuringTheEscapesSilenceDoesNotEndIt)
{
    in_time(
        [](pty::Process& p) {
            const auto start = std::chrono::steady_clock::now();
            p.type("\x1b");
            std::this_thread::sleep_for(slow_link_gap);
            kill(p.pid(), SIGTSTP);
            std::this_thread::sleep_for(2 * slow_link_gap);
            p.type("[A");
            return std::chrono::steady_clock::now() - start <= longest_gap;
        },
        [](pty::Process& p) {
            ASSERT_TRUE(checks::at_wait(p, 2)); // Up: waits 1 and 2
            EXPECT_TRUE(checks::holds(p, 2));
        });
}

TEST(HostileInput, AReplyArrivingInPiecesIsStillNoKey)
{
    in_time(
        [](pty::Process& p) {
            return type_slowly(p, {"\x1b", "]", "11;rgb:", "1a1a/1a1a", "/1a1a", "\x1b", "\\"});
        },
        [](pty::Process& p) {
            EXPECT_TRUE(checks::holds(p, 0)) << "the reply ended a wait";
            p.type("x");
            ASSERT_TRUE(checks::at_wait(p, 1));
        });
}

} // namespace
