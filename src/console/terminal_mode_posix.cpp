// The terminal in raw mode for a reader's run, and the signal handlers that keep it right (POSIX).
//
// The state lives here, shared with the handlers: the held terminal, its saved mode, and where the run
// stands. The reader writes them only while no handler acts on them; a handler writes them only when
// it sets raw mode again after a stop (raw_again_on_continue).
//
// The terminal is other readers' too (a shell, or a second copy of the program in the same process
// group), so raw mode is recognised by what raw_mode() sets, never by comparing whole modes: a terminal
// need not keep every bit it was asked for, and a mode never restored is the worst outcome. For the same
// reason a mode with neither echo nor line editing, found after the first look, is never saved: it is
// another program's raw mode (another copy's, or a reader's that changed this one's in passing), and
// restoring it would leave the user without either.
#include "terminal_mode.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <termios.h>
#include <unistd.h>

namespace terminal_mode {
namespace {

// Every signal whose default action ends the program, where the platform has it; SIGTRAP too (a
// debugger sees a breakpoint's trap before any handler does). The real-time signals are added at run
// time.
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(__linux__) // elsewhere SIGIO and SIGPWR are ignored by default, or missing
    SIGIO,     SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGEMT)
    SIGEMT,
#endif
};

// The signals that stop the program and can be caught.
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

#if defined(SIGRTMIN)
int first_realtime()
{
    return SIGRTMIN;
}
int last_realtime()
{
    return SIGRTMAX;
}
#else
int first_realtime()
{
    return 1;
}
int last_realtime()
{
    return 0;
}
#endif

// What raw mode clears; it also reads one byte at a time, with no timer (VMIN 1, VTIME 0).
constexpr tcflag_t cleared_input = BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK;
constexpr tcflag_t cleared_local = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

// Where the run stands, as the handlers see it.
enum : int {
    outside = 0, // nothing held: the terminal is the user's
    leaving = 1, // the saved mode is being restored: a handler must not set raw mode again
    holding = 2, // the terminal is in raw mode whenever the program has it
};

int held_fd = -1;
termios saved_mode{};
volatile std::sig_atomic_t run_state = outside;
// How often continuing after a stop has set raw mode from a newly saved mode.
volatile std::sig_atomic_t raw_mode_resets = 0;
// How often the program has been continued: lock-free, so that the handler may count.
std::atomic<unsigned> continued{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "a handler counts the continues");
// SIGTTOU was ignored or blocked at the start, so the kernel lets a background process set the mode:
// the program must look at the foreground itself. Otherwise setting the mode from the background
// raises SIGTTOU, whose handler stops the program: the kernel's refusal is the look, at no cost.
bool background_can_set_mode = false;
bool handlers_installed = false;
struct sigaction on_ending = {};
struct sigaction on_stop = {};

// Returns `t` in raw mode: what raw mode clears cleared, a byte at a time, no timer.
termios raw_mode(termios t)
{
    t.c_iflag &= ~cleared_input;
    t.c_lflag &= ~cleared_local;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// Returns whether `t` still has everything raw mode sets.
bool has_raw_mode(const termios& t)
{
    return (t.c_iflag & cleared_input) == 0 && (t.c_lflag & cleared_local) == 0 && t.c_cc[VMIN] == 1 &&
           t.c_cc[VTIME] == 0;
}

// Returns whether `t`, found after the first look, may be the user's mode: one with echo or line
// editing. One with neither is another program's raw mode.
bool may_be_users(const termios& t)
{
    return (t.c_lflag & (ECHO | ICANON)) != 0;
}

// Returns whether the program is in the terminal's foreground, where the mode is its own to set.
bool in_foreground()
{
    return tcgetpgrp(held_fd) == getpgrp();
}

// Returns whether the mode may be set now: where the kernel refuses a background change by SIGTTOU,
// always (its refusal stops the program); otherwise only in the foreground.
bool may_set_mode()
{
    return !background_can_set_mode || in_foreground();
}

// Gives the terminal the mode `t`, at once: keys typed ahead stay (TCSANOW, never TCSAFLUSH).
bool set_mode(const termios& t)
{
    int r = 0;
    while ((r = tcsetattr(held_fd, TCSANOW, &t)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

// Gives the terminal its saved mode back, if it still has raw mode; whoever changed it meanwhile keeps
// theirs. A saved mode that is raw itself (another copy's) is never restored.
void restore_saved()
{
    termios now{};
    if (!has_raw_mode(saved_mode) && tcgetattr(held_fd, &now) == 0 && has_raw_mode(now))
        set_mode(saved_mode);
}

// Blocks every signal; `before` gets the mask as it was.
void block_all_signals(sigset_t& before)
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
}

// Makes `now` the saved mode, with every signal blocked meanwhile, so that no handler reads it
// half-written.
void replace_saved_mode(const termios& now)
{
    sigset_t before;
    block_all_signals(before);
    saved_mode = now;
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Sets raw mode made from the saved mode. Set from the background, it stops the program (SIGTTOU)
// until it is continued in the foreground, where the continue handler saves the mode the shell gave
// and sets raw mode from that; the interrupted set then resumes with the mode it was given, the older
// one, and so is made again.
bool set_raw_mode()
{
    for (;;) {
        const std::sig_atomic_t resets = raw_mode_resets;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        const bool done = set_mode(raw_mode(saved_mode));
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (raw_mode_resets == resets)
            return done;
    }
}

// Gives the terminal its saved mode back when a signal comes while the terminal is held and the
// program is in its foreground.
void restore_on_signal()
{
    if (run_state != outside && in_foreground())
        restore_saved();
}

// Sets raw mode again when the program is continued while the terminal is held and the program is in
// its foreground. The mode the terminal has now, unless it is another program's raw mode, becomes the
// saved one: after a stop the shell has given the terminal the user's mode (perhaps changed), and a
// hold that began in the background saved whatever mode it found then.
void raw_again_on_continue()
{
    termios now{};
    if (run_state != holding || !in_foreground() || tcgetattr(held_fd, &now) != 0 || has_raw_mode(now))
        return;
    if (may_be_users(now))
        saved_mode = now;
    set_mode(raw_mode(saved_mode));
    raw_mode_resets = raw_mode_resets + 1;
}

// Lets `sig` do what it does by default (end the program, or stop it), with `ours` back in place if
// the program goes on.
void act_by_default(int sig, const struct sigaction& ours)
{
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t just_sig;
    sigemptyset(&just_sig);
    sigaddset(&just_sig, sig);
    sigprocmask(SIG_UNBLOCK, &just_sig, nullptr);
    raise(sig); // returns after a stop, once continued, or at once if the kernel discarded it
    // cppcheck-suppress unreachableCode
    sigaction(sig, &ours, nullptr);
}

extern "C" {

// Gives the terminal back, then ends the program by `sig`.
static void ending_handler(int sig)
{
    const int saved_errno = errno;
    restore_on_signal();
    act_by_default(sig, on_ending);
    errno = saved_errno;
}

// Gives the terminal back, stops the program by `sig`, and takes the terminal again once continued.
static void stop_handler(int sig)
{
    const int saved_errno = errno;
    restore_on_signal();
    act_by_default(sig, on_stop);
    raw_again_on_continue();
    errno = saved_errno;
}

// Counts the continue, and takes the terminal again once the program is continued after a stop that no
// handler saw (SIGSTOP).
static void continue_handler(int /*sig*/)
{
    const int saved_errno = errno;
    continued.fetch_add(1, std::memory_order_relaxed);
    raw_again_on_continue();
    errno = saved_errno;
}

} // extern "C"

// Installs `ours` for `sig`, unless the program was started ignoring it; true when it installed it.
bool install_unless_ignored(int sig, const struct sigaction& ours)
{
    struct sigaction before = {};
    sigaction(sig, &ours, &before);
    if (before.sa_handler != SIG_IGN)
        return true;
    sigaction(sig, &before, nullptr);
    return false;
}

// Installs the handlers, once for the process; they stay installed.
void install_handlers()
{
    if (handlers_installed)
        return;
    handlers_installed = true;

    // The handlers run with every signal blocked, and resume what they interrupted.
    const auto make = [](void (*handler)(int)) {
        struct sigaction a = {};
        a.sa_handler = handler;
        sigfillset(&a.sa_mask);
        a.sa_flags = SA_RESTART;
        return a;
    };
    on_ending = make(ending_handler);
    on_stop = make(stop_handler);
    const struct sigaction on_continue = make(continue_handler);

    // Every signal blocked meanwhile, so that one ignored is never caught in between.
    sigset_t before;
    block_all_signals(before);
    for (const int sig : ending_signals)
        install_unless_ignored(sig, on_ending);
    for (int sig = first_realtime(); sig <= last_realtime(); ++sig)
        install_unless_ignored(sig, on_ending);
    for (const int sig : stop_signals)
        if (!install_unless_ignored(sig, on_stop) && sig == SIGTTOU)
            background_can_set_mode = true;
    if (sigismember(&before, SIGTTOU) == 1)
        background_can_set_mode = true;
    sigaction(SIGCONT, &on_continue, nullptr); // even when ignored: continuing must set raw mode again
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

} // namespace

// The handlers may act from the moment run_state says `holding`: what they read is in place by then.
// Between the look at the mode and the set, another reader's change would be overwritten: no terminal
// call looks and sets at once.
bool RawMode::hold()
{
    termios now{};
    if (!holding_) {
        if (run_state != outside) {
            errno = EBUSY;
            return false;
        }
        if (tcgetattr(fd_, &now) != 0)
            return false;
        install_handlers();
        held_fd = fd_;
        saved_mode = now;
        holding_ = true;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        run_state = holding;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    } else if (tcgetattr(held_fd, &now) != 0) {
        return false;
    } else if (!has_raw_mode(now) && may_be_users(now)) {
        replace_saved_mode(now);
    }
    if (has_raw_mode(now))
        return true; // as it was left, or another copy's: nothing to set (and, for a copy's, to restore)
    // In the background the mode is left alone: the read stops the program until it is brought to the
    // foreground, and continuing then sets raw mode.
    return !may_set_mode() || set_raw_mode();
}

bool RawMode::hold_in_foreground()
{
    if (holding_)
        return hold();
    const pid_t group = tcgetpgrp(fd_);
    if (group < 0)
        return false;
    return group != getpgrp() || hold();
}

// The hold ends even when setting raw mode failed: a terminal may report failure and still have taken
// the mode, which is then restored all the same.
void RawMode::restore()
{
    if (!holding_)
        return;
    holding_ = false;
    run_state = leaving;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (may_set_mode())
        restore_saved();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    run_state = outside;
    held_fd = -1;
}

unsigned continues()
{
    return continued.load(std::memory_order_relaxed);
}

} // namespace terminal_mode
