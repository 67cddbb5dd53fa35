// The terminal shared with other readers: another program that changes its mode during a wait or
// between two, and two copies of the program on one terminal. Whoever changed the mode keeps theirs,
// and the user's mode is what the run leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/time.h>
#include <termios.h>

#include "checks.hpp"
#include "console.hpp"
#include "named_rows.hpp"
#include "pty.hpp"
#include "transcript.hpp"

namespace {

using namespace std::chrono_literals;
using named_rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest's printer finds it by ADL

constexpr const char* program = SELFCALL_EXE;

// Another reader of the terminal changes its mode during the run's last wait. A mode that keeps
// everything raw mode set (here: raw mode with other output and local flags) is still raw mode, and the
// user's mode comes back at the end of the run; a mode with line editing is another reader's, and stays.
struct Change {
    const char* name;
    void (*change)(termios&);
    const char* key; // what ends the wait in the changed mode
    bool still_raw;
};

class ModeChangedDuringAWait : public testing::TestWithParam<Change> {};

TEST_P(ModeChangedDuringAWait, IsRestoredOnlyWhileItIsStillRaw)
{
    pty::Process p([] { return console::getch() == 'x' ? 0 : checks::failed("the wait did not read 'x'"); });
    ASSERT_TRUE(checks::raw_mode(p));
    termios changed = p.mode();
    GetParam().change(changed);
    p.set_mode(changed);
    p.type(GetParam().key);
    EXPECT_TRUE(checks::exited_with(p, 0));
    if (GetParam().still_raw) {
        EXPECT_TRUE(checks::mode_is(p, p.mode_at_start())) << "raw mode outlived the run";
    } else {
        EXPECT_TRUE(checks::mode_is(p, changed)) << "another reader's mode was overwritten";
    }
}

INSTANTIATE_TEST_SUITE_P(SharedTerminal, ModeChangedDuringAWait,
                         testing::Values(Change{"OtherBitsOnly",
                                                [](termios& t) {
                                                    t.c_oflag &= ~tcflag_t(ONLCR);
                                                    t.c_lflag ^= ECHOCTL;
                                                },
                                                "x", true},
                                         Change{"LineEditingAgain",
                                                [](termios& t) { t.c_lflag |= ICANON | ECHO | ISIG; }, "x\n", false}),
                         named_rows::name<Change>);

// Another reader changes the mode while the program is between two waits (as a second copy ending
// does). A mode that is no longer raw is set to raw again by the next wait, and the run restores the
// mode that reader left; a mode that is still raw is left as it is, and the run restores the user's.
class ModeChangedBetweenWaits : public testing::TestWithParam<Change> {};

TEST_P(ModeChangedBetweenWaits, TheNextWaitSetsRawModeOnlyWhereItIsGone)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::held_after_wait(p, 0, "a"));
    termios changed = p.mode();
    GetParam().change(changed);
    p.set_mode(changed);
    p.suspend_output(false);
    ASSERT_TRUE(checks::at_wait(p, 1));
    if (GetParam().still_raw) {
        EXPECT_TRUE(checks::mode_is(p, changed)) << "raw mode was set again over raw mode";
    }
    p.type("bcd");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen()); // nothing echoed
    EXPECT_TRUE(checks::mode_is(p, GetParam().still_raw ? p.mode_at_start() : changed));
}

INSTANTIATE_TEST_SUITE_P(
    SharedTerminal, ModeChangedBetweenWaits,
    testing::Values(Change{"OtherBitsOnly", [](termios& t) { t.c_lflag ^= TOSTOP | ECHOK; }, "", true},
                    Change{"UserModeAgain", [](termios& t) { t.c_lflag |= ICANON | ECHO | ISIG; }, "", false}),
    named_rows::name<Change>);

// Two copies in one process group share the terminal, as `sh -c 'p & p; wait'` or `p | p` run them.
// Whatever the order in which their waits begin and end, the terminal ends in the mode it had. (A copy
// whose wait the other's ending put back into line mode reads its key in line mode: keys come with
// Enter.)
TEST(SharedTerminal, TwoCopiesInOneProcessGroupLeaveTheModeAsItWas)
{
    const std::string both = pty::shell_command(program) + " & " + pty::shell_command(program) + "; wait";
    // The pause after each key: time for a copy to read it and begin its next wait before the next key
    // (or not, when the machine is busy), and short enough that the keys give the two copies' waits many
    // orders within a second. Not the Escape's wait: no key here is an Escape.
    constexpr std::chrono::milliseconds between_keys{2};
    for (int run = 0; run < 8; ++run) {
        pty::Process p("/bin/sh", {.args = {"-c", both}, .out = pty::Out::pipe, .system_program = true});
        const termios before = p.mode_at_start();
        for (int k = 0; k < 400 && !p.ended(); ++k) {
            p.type(k % 2 == 0 ? "a" : "\r");
            p.quiet_for(between_keys);
        }
        ASSERT_TRUE(checks::exited_with(p, 0)) << "run " << run;
        EXPECT_EQ(p.stdout_pipe(), transcript::file() + transcript::file()) << "run " << run;
        EXPECT_TRUE(checks::mode_is(p, before)) << "run " << run << ": the terminal was left in a wait's mode";
    }
}

// Another reader changes the program's mode in passing, across the start of a wait: it reads the mode
// (the program's raw mode), sets VMIN 0 on it, and sets back what it read once the wait has begun. The
// mode that it left in passing is never taken for the user's: the run ends in the user's mode.
TEST(SharedTerminal, AModeChangedInPassingIsNeverTakenForTheUsers)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::held_after_wait(p, 0, "a"));
    const termios read = p.mode();
    termios passing = read;
    passing.c_cc[VMIN] = 0;
    p.set_mode(passing);
    p.suspend_output(false);
    ASSERT_TRUE(checks::at_wait(p, 1));
    ASSERT_TRUE(checks::mode_comes(
        p, [](const termios& t) { return t.c_cc[VMIN] == 1; }, "VMIN 1"))
        << "the wait did not set raw mode again";
    p.set_mode(read);
    p.type("bcd");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start())) << "the mode left in passing was restored";
}

// CPU time, user and system, of the children that have ended and been waited for.
std::chrono::microseconds children_cpu()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    const auto us = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return us(r.ru_utime) + us(r.ru_stime);
}

// Another reader keeps setting VMIN 0 from the first wait on, so that the program's reads may return
// with no byte (as they do for the rest of a sequence after a lone Escape, read without waiting): each
// wait still waits for its own key, sleeping meanwhile rather than spinning.
TEST(SharedTerminal, AReaderThatKeepsSettingVmin0LeavesEachWaitToItsKey)
{
    const auto cpu_before = children_cpu();
    const auto start = std::chrono::steady_clock::now();
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    {
        std::atomic<bool> done{false};
        std::thread other([&p, &done] {
            while (!done) {
                termios t = p.mode();
                if (t.c_cc[VMIN] != 0) {
                    t.c_cc[VMIN] = 0;
                    p.set_mode(t);
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        struct Stop { // however the waits below end
            std::atomic<bool>& done;
            std::thread& other;
            ~Stop()
            {
                done = true;
                other.join();
            }
        } stop{done, other};
        for (std::size_t k = 0; k < 4; ++k) {
            ASSERT_TRUE(checks::at_wait(p, k));
            EXPECT_TRUE(checks::holds(p, k)) << "a read with no byte ended the wait";
            p.type(k % 2 == 0 ? "\x1b" : "x");
        }
        EXPECT_TRUE(checks::exited_with(p, 0));
    }
    EXPECT_EQ(p.screen(), transcript::screen());
    const auto cpu = children_cpu() - cpu_before;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(cpu * 4, took) << "the program used " << cpu.count() << " us of CPU in a run of "
                             << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << " us";
}

} // namespace
