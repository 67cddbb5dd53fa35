// Faults met at a terminal: signals during a wait, a terminal that goes away, output that cannot be
// written, and input that is broken or hostile. The terminal always comes back, nothing spins, and
// nothing is lost without notice.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <tuple>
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
#include "unwritable.hpp"

namespace {

using namespace std::chrono_literals;
using named_rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest's printer finds it by ADL

constexpr const char* program = SELFCALL_EXE;

struct Signal {
    int number;
    const char* name;
};

// Every signal whose default action ends the program, guarded as the program's own list is (SIGIO and
// SIGPWR end a program on Linux only; elsewhere they are ignored by default, or missing).
std::vector<Signal> ending_signals()
{
    std::vector<Signal> s = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},
        {SIGUSR1, "SIGUSR1"},
        {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"},
        {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},     {SIGVTALRM, "SIGVTALRM"},
        {SIGPROF, "SIGPROF"}, {SIGSYS, "SIGSYS"},
    };
#if defined(__linux__)
    s.insert(s.end(), {{SIGIO, "SIGIO"}, {SIGPWR, "SIGPWR"}});
#endif
#if defined(SIGSTKFLT)
    s.push_back({SIGSTKFLT, "SIGSTKFLT"});
#endif
#if defined(SIGEMT)
    s.push_back({SIGEMT, "SIGEMT"});
#endif
#if defined(SIGRTMIN)
    s.insert(s.end(), {{SIGRTMIN, "SIGRTMIN"}, {SIGRTMIN + 1, "SIGRTMIN1"}, {SIGRTMAX, "SIGRTMAX"}});
#endif
    return s;
}

// A mode such as a shell's line editor sets while it reads a command line: neither the user's mode nor
// a key wait's (and without ECHOCTL, which raw mode keeps as it finds it).
void line_editor_mode(termios& t)
{
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHOCTL);
    t.c_iflag &= ~tcflag_t(IXON);
    t.c_cc[VMIN] = 1;
}

// --- Signals during a wait ------------------------------------------------------------------------

// The first wait, continued after a stop: it goes on in its mode (a key ends it without Enter or echo),
// the run completes, and the terminal is left in `mode`.
void finish_from_the_first_wait(pty::Process& p, const termios& mode)
{
    ASSERT_TRUE(p.wait_for_raw_mode()) << "the wait went on without its mode";
    EXPECT_TRUE(p.quiet_for(checks::holding));
    p.type("x");
    ASSERT_TRUE(checks::at_wait(p, 1));
    p.type("yz!");
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
    EXPECT_EQ(p.screen(), transcript::screen());
    EXPECT_TRUE(pty::same_mode(p.mode(), mode));
}

// Where the program is when a signal comes: in its second wait, or held between its first two (its
// output suspended, so that it cannot write the line that follows the first).
enum class Where { in_a_wait, between_waits };

void PrintTo(Where w, std::ostream* os) { *os << (w == Where::in_a_wait ? "in a wait" : "between waits"); }

class EndingSignal : public testing::TestWithParam<std::tuple<Signal, Where>> {};

TEST_P(EndingSignal, RestoresTheTerminalThenEndsByThatSignal)
{
    const auto [sig, where] = GetParam();
    pty::Process p(program);
    const termios before = p.mode_at_start();
    if (where == Where::in_a_wait) {
        ASSERT_TRUE(checks::at_wait(p, 0));
        p.type("k");
        ASSERT_TRUE(checks::at_wait(p, 1));
    } else {
        ASSERT_TRUE(checks::held_after_wait(p, 0, "k"));
    }
    kill(p.pid(), sig.number);
    EXPECT_TRUE(pty::killed_by(p.wait_exit(), sig.number));
    EXPECT_TRUE(pty::same_mode(p.mode(), before));
}

std::string signal_and_where(const testing::TestParamInfo<std::tuple<Signal, Where>>& info)
{
    const auto& [sig, where] = info.param;
    return std::string(sig.name) + (where == Where::in_a_wait ? "InAWait" : "BetweenWaits");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Combine(testing::ValuesIn(ending_signals()),
                                          testing::Values(Where::in_a_wait, Where::between_waits)),
                         signal_and_where);

// Every stop signal that can be caught, sent by `kill` to a foreground wait under a shell that does job
// control but never touches the mode.
class StopSignal : public testing::TestWithParam<Signal> {};

TEST_P(StopSignal, RestoresTheTerminalWhileStoppedAndEntersTheWaitAgainOnContinue)
{
    pty::Process p(program, {.as_job = true});
    const termios before = p.mode_at_start();
    ASSERT_TRUE(checks::at_wait(p, 0));
    kill(p.pid(), GetParam().number);
    ASSERT_EQ(p.wait_stopped(), GetParam().number);
    EXPECT_TRUE(pty::same_mode(p.mode(), before)) << "stopped with the terminal in the wait's mode";

    kill(p.pid(), SIGCONT);
    finish_from_the_first_wait(p, before);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(Signal{SIGTSTP, "SIGTSTP"}, Signal{SIGTTIN, "SIGTTIN"}, Signal{SIGTTOU, "SIGTTOU"}),
                         named_rows::name<Signal>);

// `bg` after a stop: continued in the background, the program leaves the shell's terminal alone, its
// read stops it, and `fg` brings the wait back in its mode.
TEST(JobControl, ContinuedInTheBackgroundLeavesTheTerminalAloneUntilBroughtBack)
{
    pty::Process p(program, {.as_job = true});
    const termios before = p.mode_at_start();
    ASSERT_TRUE(checks::at_wait(p, 0));
    kill(p.pid(), SIGTSTP);
    ASSERT_EQ(p.wait_stopped(), SIGTSTP);
    ASSERT_TRUE(p.give_terminal(false));
    termios shell = before;
    line_editor_mode(shell);
    p.set_mode(shell);

    kill(p.pid(), SIGCONT); // bg
    EXPECT_EQ(p.wait_stopped(), SIGTTIN);
    EXPECT_TRUE(pty::same_mode(p.mode(), shell)) << "the shell's mode was changed from the background";

    p.set_mode(before); // fg: the shell gives back the user's mode, then the terminal
    ASSERT_TRUE(p.give_terminal(true));
    kill(p.pid(), SIGCONT);
    finish_from_the_first_wait(p, before);
}

// `fg` for a job stopped in the background at its first wait: the shell gives back the user's mode
// (its line editor's `shell` with line editing, echo and ECHOCTL on), then the terminal, and continues
// the job. The wait goes on in raw mode made from the user's mode, the run completes, and the user's
// mode is what is left.
void fg_and_finish(pty::Process& p, const termios& shell)
{
    termios user = shell;
    user.c_lflag |= ICANON | ECHO | ECHOCTL;
    p.set_mode(user);
    ASSERT_TRUE(p.give_terminal(true));
    kill(p.pid(), SIGCONT);
    ASSERT_TRUE(checks::at_wait(p, 0));
    EXPECT_EQ(p.mode().c_lflag & ECHOCTL, tcflag_t(ECHOCTL)) << "raw mode made from the mode read in the background";
    p.type("abcd");
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
    EXPECT_EQ(p.screen(), transcript::screen());
    EXPECT_TRUE(pty::same_mode(p.mode(), user));
}

// `program &`: the wait cannot take the terminal from the background, so it stops there; the mode it
// read meanwhile was the shell's line editor's, and after `fg` the user's mode is the one it restores.
TEST(JobControl, StartedInTheBackgroundStopsAtTheFirstWaitAndWorksAfterFg)
{
    pty::Process p(program, {.as_job = true, .in_background = true, .adjust_mode = line_editor_mode});
    const termios shell = p.mode_at_start();
    EXPECT_EQ(p.wait_stopped(), SIGTTOU);
    EXPECT_TRUE(pty::same_mode(p.mode(), shell));
    fg_and_finish(p, shell);
}

// `program &` from a parent that ignores or blocks SIGTTOU, either of which lets a background process
// set the terminal's mode: the wait leaves the shell's mode alone, its read stops it, and after `fg` it
// works as usual.
class SigttouDisarmed : public testing::TestWithParam<bool> {};

TEST_P(SigttouDisarmed, StartedInTheBackgroundLeavesTheShellsModeAlone)
{
    const bool blocked = GetParam();
    pty::Process p(program, {.ignored = blocked ? std::vector<int>{} : std::vector<int>{SIGTTOU},
                             .blocked = blocked ? std::vector<int>{SIGTTOU} : std::vector<int>{},
                             .as_job = true,
                             .in_background = true,
                             .adjust_mode = line_editor_mode});
    const termios shell = p.mode_at_start();
    EXPECT_EQ(p.wait_stopped(), SIGTTIN);
    EXPECT_TRUE(pty::same_mode(p.mode(), shell)) << "the shell's mode was changed from the background";
    fg_and_finish(p, shell);
}

INSTANTIATE_TEST_SUITE_P(JobControl, SigttouDisarmed, testing::Bool(),
                         [](const auto& info) { return info.param ? "Blocked" : "Ignored"; });

// SIGSTOP, which no handler sees, leaves the terminal in raw mode; the shell gives it the user's mode,
// and `fg`: continuing sets raw mode again, even for a program started with SIGCONT ignored.
TEST(JobControl, ContinuingAfterSigstopSetsRawModeAgainEvenWithSigcontIgnored)
{
    pty::Process p(program, {.ignored = {SIGCONT}, .as_job = true});
    ASSERT_TRUE(checks::at_wait(p, 0));
    kill(p.pid(), SIGSTOP);
    ASSERT_EQ(p.wait_stopped(), SIGSTOP);
    ASSERT_TRUE(p.give_terminal(false));
    p.set_mode(p.mode_at_start());
    ASSERT_TRUE(p.give_terminal(true));
    kill(p.pid(), SIGCONT);
    finish_from_the_first_wait(p, p.mode_at_start());
}

// Stopped in a wait, the shell changes the user's mode (`stty -opost tostop`) before `fg`: the wait
// goes on in raw mode made from the mode the shell gave, and that is the mode the run restores.
TEST(JobControl, AModeTheShellChangesDuringAStopIsTheOneRestored)
{
    pty::Process p(program, {.as_job = true});
    ASSERT_TRUE(checks::at_wait(p, 0));
    kill(p.pid(), SIGTSTP);
    ASSERT_EQ(p.wait_stopped(), SIGTSTP);
    ASSERT_TRUE(p.give_terminal(false));
    termios changed = p.mode_at_start();
    changed.c_oflag &= ~tcflag_t(OPOST);
    changed.c_lflag |= TOSTOP;
    p.set_mode(changed);
    ASSERT_TRUE(p.give_terminal(true));
    kill(p.pid(), SIGCONT);

    ASSERT_TRUE(p.wait_for_raw_mode());
    const termios in_wait = p.mode();
    EXPECT_EQ(in_wait.c_oflag & OPOST, 0U) << "raw mode made from the mode saved before the stop";
    EXPECT_EQ(in_wait.c_lflag & TOSTOP, tcflag_t(TOSTOP));
    p.type("abcd");
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
    EXPECT_TRUE(pty::same_mode(p.mode(), changed)) << "the mode saved before the stop was restored";
}

// With SIGTTIN ignored as well, nothing can stop the read: the terminal counts as gone, every wait ends
// at once, and the shell's mode is never touched.
TEST(JobControl, InTheBackgroundWithNoWayToStopTheTerminalCountsAsGone)
{
    pty::Process p(program, {.out = pty::Out::pipe,
                             .ignored = {SIGTTOU, SIGTTIN},
                             .as_job = true,
                             .in_background = true,
                             .adjust_mode = line_editor_mode});
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
    EXPECT_EQ(p.stdout_pipe(), transcript::file());
    EXPECT_TRUE(pty::same_mode(p.mode(), p.mode_at_start()));
}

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
    pty::Process p([] { return console::getch() == 'x' ? 0 : 10; });
    ASSERT_TRUE(p.wait_for_raw_mode());
    termios changed = p.mode();
    GetParam().change(changed);
    p.set_mode(changed);
    p.type(GetParam().key);
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
    if (GetParam().still_raw) {
        EXPECT_TRUE(pty::same_mode(p.mode(), p.mode_at_start())) << "raw mode outlived the run";
    } else {
        EXPECT_TRUE(pty::same_mode(p.mode(), changed)) << "another reader's mode was overwritten";
    }
}

INSTANTIATE_TEST_SUITE_P(
    SharedTerminal, ModeChangedDuringAWait,
    testing::Values(Change{"OtherBitsOnly",
                           [](termios& t) {
                               t.c_oflag &= ~tcflag_t(ONLCR);
                               t.c_lflag ^= ECHOCTL;
                           },
                           "x", true},
                    Change{"LineEditingAgain", [](termios& t) { t.c_lflag |= ICANON | ECHO | ISIG; }, "x\n",
                           false}),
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
        EXPECT_TRUE(pty::same_mode(p.mode(), changed)) << "raw mode was set again over raw mode";
    }
    p.type("bcd");
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
    EXPECT_EQ(p.screen(), transcript::screen()); // nothing echoed
    EXPECT_TRUE(pty::same_mode(p.mode(), GetParam().still_raw ? p.mode_at_start() : changed));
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
    const std::string both = std::string("'") + program + "' & '" + program + "'; wait";
    for (int run = 0; run < 8; ++run) {
        pty::Process p("/bin/sh", {.args = {"-c", both}, .out = pty::Out::pipe});
        const termios before = p.mode_at_start();
        for (int k = 0; k < 400 && !p.ended(); ++k) {
            p.type(k % 2 == 0 ? "a" : "\r");
            p.quiet_for(2ms);
        }
        ASSERT_TRUE(pty::exited_with(p.wait_exit(), 0)) << "run " << run;
        EXPECT_EQ(p.stdout_pipe(), transcript::file() + transcript::file()) << "run " << run;
        EXPECT_TRUE(pty::same_mode(p.mode(), before)) << "run " << run << ": the terminal was left in a wait's mode";
    }
}

// Without a job-control shell the process group is orphaned and the kernel discards the stop: the wait
// goes on in its mode.
TEST(JobControl, ADiscardedStopLeavesTheWaitInItsMode)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    kill(p.pid(), SIGTSTP);
    EXPECT_TRUE(p.quiet_for(checks::holding));
    EXPECT_TRUE(p.wait_for_raw_mode()) << "the wait went on in the user's mode";
    p.type("x");
    ASSERT_TRUE(checks::at_wait(p, 1));
    EXPECT_EQ(p.screen(), transcript::screen_at_wait(1)) << "the key was echoed";
}

class HarmlessSignal : public testing::TestWithParam<Signal> {};

TEST_P(HarmlessSignal, LeavesTheWaitGoingOn)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    for (int k = 0; k < 3; ++k)
        kill(p.pid(), GetParam().number);
    EXPECT_TRUE(p.quiet_for(checks::holding));
    EXPECT_TRUE(p.wait_for_raw_mode());
    p.type("abcd");
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
    EXPECT_EQ(p.screen(), transcript::screen());
    EXPECT_TRUE(pty::same_mode(p.mode(), p.mode_at_start()));
}

INSTANTIATE_TEST_SUITE_P(Signals, HarmlessSignal,
                         testing::Values(Signal{SIGCONT, "SIGCONT"}, Signal{SIGWINCH, "SIGWINCH"},
                                         Signal{SIGCHLD, "SIGCHLD"}),
                         named_rows::name<Signal>);

TEST(SignalsIgnored, StayIgnoredDuringAWait)
{
    pty::Process p(program, {.ignored = {SIGINT, SIGTERM, SIGUSR1}});
    ASSERT_TRUE(checks::at_wait(p, 0));
    for (const int sig : {SIGINT, SIGTERM, SIGUSR1})
        kill(p.pid(), sig);
    EXPECT_TRUE(p.quiet_for(checks::holding));
    p.type("abcd");
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
}

// --- Signals between waits, in a child that calls the key wait itself -----------------------------

// Waits for one key, says so, then sleeps for a signal to take effect after the wait, with the
// terminal still the program's.
int signal_after_a_wait()
{
    if (console::getch() != 'a')
        return 10;
    if (write(STDOUT_FILENO, "between\n", 8) != 8)
        return 11;
    std::this_thread::sleep_for(std::chrono::seconds(10));
    return 12;
}

TEST(SignalsBetweenWaits, SigintRestoresTheModeAndEndsTheProgramBySigint)
{
    pty::Process p(signal_after_a_wait);
    ASSERT_TRUE(p.wait_for_raw_mode());
    p.type("a");
    ASSERT_TRUE(p.wait_for_screen("between"));
    kill(p.pid(), SIGINT);
    EXPECT_TRUE(pty::killed_by(p.wait_exit(), SIGINT));
    EXPECT_TRUE(pty::same_mode(p.mode(), p.mode_at_start()));
}

TEST(SignalsBetweenWaits, SigtstpRestoresTheModeAndContinuingSetsRawModeAgain)
{
    pty::Process p(signal_after_a_wait, {.as_job = true});
    ASSERT_TRUE(p.wait_for_raw_mode());
    p.type("a");
    ASSERT_TRUE(p.wait_for_screen("between"));
    kill(p.pid(), SIGTSTP);
    ASSERT_EQ(p.wait_stopped(), SIGTSTP);
    EXPECT_TRUE(pty::same_mode(p.mode(), p.mode_at_start())) << "stopped with the terminal in raw mode";
    kill(p.pid(), SIGCONT);
    EXPECT_TRUE(p.wait_for_raw_mode()) << "continued in the foreground, it left the terminal in line mode";
    kill(p.pid(), SIGINT);
    EXPECT_TRUE(pty::killed_by(p.wait_exit(), SIGINT));
    EXPECT_TRUE(pty::same_mode(p.mode(), p.mode_at_start()));
}

TEST(SignalsBetweenWaits, SignalsStartedIgnoredStayIgnored)
{
    pty::Process p(
        [] {
            if (console::getch() != 'a')
                return 10;
            for (const int sig : {SIGINT, SIGUSR1, SIGTSTP}) {
                raise(sig); // ignored: nothing happens
                struct sigaction now = {};
                sigaction(sig, nullptr, &now);
                if (now.sa_handler != SIG_IGN)
                    return 20 + sig;
            }
            return 0;
        },
        {.ignored = {SIGINT, SIGUSR1, SIGTSTP}});
    ASSERT_TRUE(p.wait_for_raw_mode());
    p.type("a");
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
}

// The handlers run with every signal blocked, so that none of them acts on the terminal while another
// is halfway through it.
TEST(Handlers, RunWithEverySignalBlocked)
{
    pty::Process p([] {
        if (console::getch() != 'a')
            return 10;
        for (const int sig : {SIGHUP, SIGINT, SIGTERM, SIGTRAP, SIGSEGV, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
            struct sigaction now = {};
            if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN)
                return 20;
            for (const int other : {SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGTSTP, SIGCONT, SIGWINCH})
                if (sigismember(&now.sa_mask, other) != 1)
                    return 30;
        }
        return 0;
    });
    ASSERT_TRUE(p.wait_for_raw_mode());
    p.type("a");
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
}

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

// --- Output that cannot be written ----------------------------------------------------------------

class WriteError : public testing::TestWithParam<unwritable::Output> {};

TEST_P(WriteError, TheRunIsTheSameButEndsWithStatus1AndOneLine)
{
    pty::Launch launch = GetParam().launch;
    launch.stderr_pipe = true;
    pty::Process p(program, launch);
    ASSERT_TRUE(p.wait_for_raw_mode());
    EXPECT_TRUE(p.quiet_for(checks::holding));
    p.type("abcd"); // the four waits take place as always
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 1));
    EXPECT_EQ(p.stderr_pipe(), std::string("selfcall: write error: ") + GetParam().error + "\n");
    EXPECT_EQ(p.unread_input(), 0);
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteError, testing::ValuesIn(unwritable::outputs()),
                         named_rows::name<unwritable::Output>);

TEST(WriteError, ABrokenPipeWithSigpipeInPlaceEndsBySigpipe)
{
    pty::Process p(program, {.out = pty::Out::broken_pipe});
    ASSERT_TRUE(p.wait_for_raw_mode());
    p.type("abcd");
    EXPECT_TRUE(pty::killed_by(p.wait_exit(), SIGPIPE));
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
    ASSERT_TRUE(p.wait_for_input_read());
    EXPECT_TRUE(p.quiet_for(checks::holding)) << "a wait ended";
    p.type("\xc3" "a"); // a broken character, then a letter: two keys, two waits
    ASSERT_TRUE(checks::at_wait(p, 2));
    EXPECT_TRUE(checks::holds(p, 2));
}

// Types `pieces` one by one, 5 ms apart as over a slow link, well inside the Escape wait. False if this
// machine is too busy to keep the gaps below 20 ms.
bool type_slowly(pty::Process& p, std::initializer_list<const char*> pieces)
{
    auto last = std::chrono::steady_clock::now();
    for (const char* piece : pieces) {
        p.type(piece);
        std::this_thread::sleep_for(5ms);
        const auto now = std::chrono::steady_clock::now();
        if (now - last > std::chrono::milliseconds(20))
            return false;
        last = now;
    }
    return true;
}

TEST(HostileInput, AKeyArrivingInPiecesIsStillOneKey)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    if (!type_slowly(p, {"\x1b", "[1", ";", "5", "A"})) // Ctrl+Up
        GTEST_SKIP() << "this machine is too busy to keep a gap of 5 ms below the Escape wait";
    ASSERT_TRUE(checks::at_wait(p, 2)); // one two-code key: waits 1 and 2
    EXPECT_TRUE(checks::holds(p, 2));
}

// A signal that the program handles wakes it during the Escape's silence; the silence goes on for its
// full length, so the rest of the sequence still makes one key.
TEST(HostileInput, ASignalDuringTheEscapesSilenceDoesNotEndIt)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    const auto start = std::chrono::steady_clock::now();
    p.type("\x1b");
    std::this_thread::sleep_for(5ms);
    kill(p.pid(), SIGCONT);
    std::this_thread::sleep_for(10ms);
    p.type("[A");
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(20))
        GTEST_SKIP() << "this machine is too busy to keep the sequence within the Escape wait";
    ASSERT_TRUE(checks::at_wait(p, 2)); // Up: waits 1 and 2
    EXPECT_TRUE(checks::holds(p, 2));
}

TEST(HostileInput, AReplyArrivingInPiecesIsStillNoKey)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    if (!type_slowly(p, {"\x1b", "]", "11;rgb:", "1a1a/1a1a", "/1a1a", "\x1b", "\\"}))
        GTEST_SKIP() << "this machine is too busy to keep a gap of 5 ms below the Escape wait";
    EXPECT_TRUE(checks::holds(p, 0)) << "the reply ended a wait";
    p.type("x");
    ASSERT_TRUE(checks::at_wait(p, 1));
}

} // namespace
