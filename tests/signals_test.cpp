// Signals at a terminal: every signal that ends or stops the program gives the terminal back first,
// continuing takes it again, job control's stops and starts, and signals that change nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <termios.h>
#include <unistd.h>

#include "checks.hpp"
#include "console.hpp"
#include "named_rows.hpp"
#include "pty.hpp"
#include "transcript.hpp"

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
        {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"},
        {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
        {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGSYS, "SIGSYS"},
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
    ASSERT_TRUE(checks::raw_mode(p)) << "the wait went on without its mode";
    EXPECT_TRUE(checks::quiet_for(p, checks::holding));
    p.type("x");
    ASSERT_TRUE(checks::at_wait(p, 1));
    p.type("yz!");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
    EXPECT_TRUE(checks::mode_is(p, mode));
}

// Where the program is when a signal comes: in its second wait, or held between its first two (its
// output suspended, so that it cannot write the line that follows the first).
enum class Where { in_a_wait, between_waits };

void PrintTo(Where w, std::ostream* os)
{
    *os << (w == Where::in_a_wait ? "in a wait" : "between waits");
}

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
    if (kill(p.pid(), sig.number) != 0) {
        if (errno == EINVAL && pty::emulated())
            GTEST_SKIP() << "the emulator has no host signal for signal " << sig.number << " (" << sig.name
                         << "): kill() fails";
        FAIL() << "kill(" << sig.name << "): " << std::strerror(errno);
    }
    // Output resumed before the end is awaited: under qemu-user, an end by a core-dumping signal writes
    // a note to the terminal (whatever the core size limit), which would wait for it.
    if (where == Where::between_waits)
        p.suspend_output(false);
    EXPECT_TRUE(checks::killed_by(p, sig.number));
    EXPECT_TRUE(checks::mode_is(p, before));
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
    ASSERT_TRUE(checks::stopped_by(p, {GetParam().number}));
    EXPECT_TRUE(checks::mode_is(p, before)) << "stopped with the terminal in the wait's mode";

    kill(p.pid(), SIGCONT);
    finish_from_the_first_wait(p, before);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         testing::Values(Signal{SIGTSTP, "SIGTSTP"}, Signal{SIGTTIN, "SIGTTIN"},
                                         Signal{SIGTTOU, "SIGTTOU"}),
                         named_rows::name<Signal>);

// `bg` after a stop: continued in the background, the program leaves the shell's terminal alone, and
// `fg` brings the wait back in its mode. What stops it in the background is its read (SIGTTIN), or, if
// the SIGTSTP came before its wait had taken the terminal (the screen and the mode cannot tell the
// test when it has), its taking the terminal (SIGTTOU): either way the shell's mode stays.
TEST(JobControl, ContinuedInTheBackgroundLeavesTheTerminalAloneUntilBroughtBack)
{
    pty::Process p(program, {.as_job = true});
    const termios before = p.mode_at_start();
    ASSERT_TRUE(checks::at_wait(p, 0));
    kill(p.pid(), SIGTSTP);
    ASSERT_TRUE(checks::stopped_by(p, {SIGTSTP}));
    ASSERT_TRUE(checks::gave_terminal(p, false));
    termios shell = before;
    line_editor_mode(shell);
    p.set_mode(shell);

    kill(p.pid(), SIGCONT); // bg
    EXPECT_TRUE(checks::stopped_by(p, {SIGTTIN, SIGTTOU}));
    EXPECT_TRUE(checks::mode_is(p, shell)) << "the shell's mode was changed from the background";

    p.set_mode(before); // fg: the shell gives back the user's mode, then the terminal
    ASSERT_TRUE(checks::gave_terminal(p, true));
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
    ASSERT_TRUE(checks::gave_terminal(p, true));
    kill(p.pid(), SIGCONT);
    ASSERT_TRUE(checks::at_wait(p, 0));
    // The raw mode that continuing sets, made from the user's mode; a set that the stop interrupted
    // may pass through the older one meanwhile.
    EXPECT_TRUE(checks::mode_comes(
        p, [](const termios& t) { return (t.c_lflag & (ICANON | ECHOCTL)) == ECHOCTL; }, "ICANON clear, ECHOCTL set"))
        << "raw mode made from the mode read in the background";
    p.type("abcd");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
    EXPECT_TRUE(checks::mode_is(p, user));
}

// `program &`: it leaves the terminal alone at its start and prints its lines, but its first wait
// cannot take the terminal from the background, so it stops there; the mode it read meanwhile was the
// shell's line editor's, and after `fg` the user's mode is the one it restores.
TEST(JobControl, StartedInTheBackgroundStopsAtTheFirstWaitAndWorksAfterFg)
{
    pty::Process p(program, {.as_job = true, .in_background = true, .adjust_mode = line_editor_mode});
    const termios shell = p.mode_at_start();
    EXPECT_TRUE(checks::stopped_by(p, {SIGTTOU}));
    EXPECT_TRUE(checks::screen_begins(p, transcript::screen_at_wait(0)));
    EXPECT_EQ(p.screen(), transcript::screen_at_wait(0));
    EXPECT_TRUE(checks::mode_is(p, shell));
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
    EXPECT_TRUE(checks::stopped_by(p, {SIGTTIN}));
    EXPECT_TRUE(checks::mode_is(p, shell)) << "the shell's mode was changed from the background";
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
    ASSERT_TRUE(checks::stopped_by(p, {SIGSTOP}));
    ASSERT_TRUE(checks::gave_terminal(p, false));
    p.set_mode(p.mode_at_start());
    ASSERT_TRUE(checks::gave_terminal(p, true));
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
    ASSERT_TRUE(checks::stopped_by(p, {SIGTSTP}));
    ASSERT_TRUE(checks::gave_terminal(p, false));
    termios changed = p.mode_at_start();
    changed.c_oflag &= ~tcflag_t(OPOST);
    changed.c_lflag |= TOSTOP;
    p.set_mode(changed);
    ASSERT_TRUE(checks::gave_terminal(p, true));
    kill(p.pid(), SIGCONT);

    ASSERT_TRUE(checks::raw_mode(p));
    const termios in_wait = p.mode();
    EXPECT_EQ(in_wait.c_oflag & OPOST, 0U) << "raw mode made from the mode saved before the stop";
    EXPECT_EQ(in_wait.c_lflag & TOSTOP, tcflag_t(TOSTOP));
    p.type("abcd");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_TRUE(checks::mode_is(p, changed)) << "the mode saved before the stop was restored";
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
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.stdout_pipe(), transcript::file());
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// Without a job-control shell the process group is orphaned and the kernel discards the stop: the wait
// goes on in its mode.
TEST(JobControl, ADiscardedStopLeavesTheWaitInItsMode)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    kill(p.pid(), SIGTSTP);
    EXPECT_TRUE(checks::quiet_for(p, checks::holding));
    EXPECT_TRUE(checks::raw_mode(p)) << "the wait went on in the user's mode";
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
    EXPECT_TRUE(checks::quiet_for(p, checks::holding));
    EXPECT_TRUE(checks::raw_mode(p));
    p.type("abcd");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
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
    EXPECT_TRUE(checks::quiet_for(p, checks::holding));
    p.type("abcd");
    EXPECT_TRUE(checks::exited_with(p, 0));
}

// A job stopped in the background at its first wait, the terminal then set raw by another reader:
// ended there (SIGTERM, then SIGCONT), the program leaves that reader's mode as it is, for it was never
// the program's to restore from the background.
TEST(JobControl, EndedWhileStoppedInTheBackgroundItLeavesAnotherReadersMode)
{
    pty::Process p(program, {.as_job = true, .in_background = true, .adjust_mode = line_editor_mode});
    ASSERT_TRUE(checks::stopped_by(p, {SIGTTOU}));
    termios other = p.mode();
    other.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    other.c_iflag &= ~tcflag_t(ICRNL | IXON);
    other.c_cc[VMIN] = 1;
    other.c_cc[VTIME] = 0;
    p.set_mode(other);
    kill(p.pid(), SIGTERM);
    kill(p.pid(), SIGCONT);
    EXPECT_TRUE(checks::killed_by(p, SIGTERM));
    EXPECT_TRUE(checks::mode_is(p, other)) << "another reader's mode was overwritten";
}

// --- Signals between waits -------------------------------------------------------------------------

// The user changes the mode while the program is between two waits (held there by suspended output),
// and the next wait saves it: a signal that ends the program then still does (the signals that the
// save blocked are unblocked again), and the mode it restores is the changed one.
TEST(SignalsBetweenWaits, AModeSavedAtAWaitLeavesEverySignalDeliverable)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::held_after_wait(p, 0, "a"));
    termios changed = p.mode_at_start();
    changed.c_lflag &= ~tcflag_t(ECHOK);
    p.set_mode(changed);
    p.suspend_output(false);
    ASSERT_TRUE(checks::at_wait(p, 1));
    ASSERT_TRUE(checks::raw_mode(p));
    kill(p.pid(), SIGTERM);
    EXPECT_TRUE(checks::killed_by(p, SIGTERM));
    EXPECT_TRUE(checks::mode_is(p, changed));
}

// A signal that the program handles comes while it cannot write its next line (its output suspended):
// the write goes on once output resumes, and no line is lost.
TEST(SignalsBetweenWaits, AHandledSignalDuringAWriteLosesNoLine)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::held_after_wait(p, 0, "a"));
    kill(p.pid(), SIGCONT);
    EXPECT_TRUE(checks::quiet_for(p, checks::holding));
    p.suspend_output(false);
    ASSERT_TRUE(checks::at_wait(p, 1));
    p.type("bcd");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
}

// --- Signals between waits, in a child that calls the key wait itself -----------------------------

// Waits for one key, says so, then sleeps for a signal to take effect after the wait, with the
// terminal still the program's.
int signal_after_a_wait()
{
    if (console::getch() != 'a')
        return checks::failed("the wait did not read 'a'");
    if (write(STDOUT_FILENO, "between\n", 8) != 8)
        return checks::failed("write \"between\"", errno);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    return checks::failed("no signal ended the program within 10 s after its wait");
}

TEST(SignalsBetweenWaits, SigintRestoresTheModeAndEndsTheProgramBySigint)
{
    pty::Process p(signal_after_a_wait);
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    ASSERT_TRUE(checks::screen_begins(p, "between"));
    kill(p.pid(), SIGINT);
    EXPECT_TRUE(checks::killed_by(p, SIGINT));
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

TEST(SignalsBetweenWaits, SigtstpRestoresTheModeAndContinuingSetsRawModeAgain)
{
    pty::Process p(signal_after_a_wait, {.as_job = true});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    ASSERT_TRUE(checks::screen_begins(p, "between"));
    kill(p.pid(), SIGTSTP);
    ASSERT_TRUE(checks::stopped_by(p, {SIGTSTP}));
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start())) << "stopped with the terminal in raw mode";
    kill(p.pid(), SIGCONT);
    EXPECT_TRUE(checks::raw_mode(p)) << "continued in the foreground, it left the terminal in line mode";
    kill(p.pid(), SIGINT);
    EXPECT_TRUE(checks::killed_by(p, SIGINT));
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

TEST(SignalsBetweenWaits, SignalsStartedIgnoredStayIgnored)
{
    pty::Process p(
        [] {
            if (console::getch() != 'a')
                return checks::failed("the wait did not read 'a'");
            for (const int sig : {SIGINT, SIGUSR1, SIGTSTP}) {
                raise(sig); // ignored: nothing happens
                struct sigaction now = {};
                sigaction(sig, nullptr, &now);
                if (now.sa_handler != SIG_IGN)
                    return checks::failed(pty::signal_name(sig) + ", started ignored, is no longer ignored");
            }
            return 0;
        },
        {.ignored = {SIGINT, SIGUSR1, SIGTSTP}});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    EXPECT_TRUE(checks::exited_with(p, 0));
}

// The handlers run with every signal blocked, so that none of them acts on the terminal while another
// is halfway through it.
TEST(Handlers, RunWithEverySignalBlocked)
{
    pty::Process p([] {
        if (console::getch() != 'a')
            return checks::failed("the wait did not read 'a'");
        for (const int sig : {SIGHUP, SIGINT, SIGTERM, SIGTRAP, SIGSEGV, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
            struct sigaction now = {};
            if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN)
                return checks::failed("no handler of the program's for " + pty::signal_name(sig));
            for (const int other : {SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGTSTP, SIGCONT, SIGWINCH})
                if (sigismember(&now.sa_mask, other) != 1)
                    return checks::failed("the handler for " + pty::signal_name(sig) + " runs with " +
                                          pty::signal_name(other) + " unblocked");
        }
        return 0;
    });
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    EXPECT_TRUE(checks::exited_with(p, 0));
}

} // namespace
