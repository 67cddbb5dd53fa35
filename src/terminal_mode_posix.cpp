// The terminal's mode during a key wait, and the signal handlers that keep it right (POSIX).
//
// The wait's state lives here, shared with the handlers: the terminal, the mode to give back, the
// wait's own mode, and where the wait stands. The wait writes them only while no handler acts on them;
// a handler writes them only when it takes the terminal again after a stop (take_terminal).
//
// The terminal is other readers' too (a shell, or a second copy of the program in the same process
// group), so the wait's mode is recognised by what the wait set, never by comparing whole modes: a
// terminal need not keep every bit it was asked for, and a mode never given back is the worst outcome.
#include "terminal_mode.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <termios.h>
#include <unistd.h>

namespace terminal_mode {
namespace {

// Every signal whose default action ends the program, where the platform has it. SIGTRAP is left to
// debuggers; the real-time signals are added at run time.
constexpr int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(__linux__) // elsewhere SIGIO and SIGPWR are ignored by default, or missing
    SIGIO,   SIGPWR,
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
int first_realtime() { return SIGRTMIN; }
int last_realtime() { return SIGRTMAX; }
#else
int first_realtime() { return 1; }
int last_realtime() { return 0; }
#endif

// What the wait's mode clears; it also reads one byte at a time, with no timer (VMIN 1, VTIME 0).
constexpr tcflag_t cleared_input = BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK;
constexpr tcflag_t cleared_local = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

// Where the wait stands, as the handlers see it.
enum : int {
    outside = 0, // no wait: the terminal is the user's
    leaving = 1, // the wait is giving the terminal back: a handler must not take it again
    holding = 2, // in a wait: the terminal is in the wait's mode whenever the program has it
};

int wait_fd = -1;
termios wait_saved{};
termios wait_raw{};
volatile std::sig_atomic_t wait_state = outside;
// SIGTTOU was ignored or blocked at the start, so the kernel lets a background process set the mode:
// the wait must look at the foreground itself. Otherwise setting the mode from the background raises
// SIGTTOU, whose handler stops the program: the kernel's refusal is the look, at no cost.
bool look_at_foreground = false;
bool handlers_installed = false; // by the first reader to open the terminal; they stay
struct sigaction on_ending{};
struct sigaction on_stop{};

// No echo, no line editing, no Enter, no signal, flow-control or literal-next keys, 8-bit input;
// output processing stays as it is.
termios raw_mode(termios t)
{
    t.c_iflag &= ~cleared_input;
    t.c_lflag &= ~cleared_local;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// Whether `t` still has everything the wait's mode set.
bool has_wait_mode(const termios& t)
{
    return (t.c_iflag & cleared_input) == 0 && (t.c_lflag & cleared_local) == 0 && t.c_cc[VMIN] == 1 &&
           t.c_cc[VTIME] == 0;
}

// Whether the program is in the terminal's foreground, where the terminal's mode is its own to set.
bool in_foreground()
{
    return tcgetpgrp(wait_fd) == getpgrp();
}

// Whether the wait may set the mode now: where the kernel refuses a background change by SIGTTOU,
// always (its refusal stops the program); otherwise only in the foreground.
bool may_set_mode()
{
    return !look_at_foreground || in_foreground();
}

bool set(const termios& t)
{
    int r = 0;
    while ((r = tcsetattr(wait_fd, TCSANOW, &t)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

// The terminal gets back the mode it had before the wait, if it still has the wait's; whoever changed
// it meanwhile (another reader ending its own wait, a shell after a stop) keeps theirs. A wait that
// found the terminal in a wait's mode already (another copy's) has nothing to give back: the one that
// set it does, and so a wait's mode is never what a wait gives back.
void give_back()
{
    termios now{};
    if (!has_wait_mode(wait_saved) && tcgetattr(wait_fd, &now) == 0 && has_wait_mode(now))
        set(wait_saved);
}

// In a wait, in the foreground: the terminal gets back its mode.
void give_terminal_back()
{
    if (wait_state != outside && in_foreground())
        give_back();
}

// In a wait, in the foreground: the terminal enters the wait's mode again. The mode it has now, unless
// it is a wait's, becomes the one to come back to: after a stop the shell has given it the user's mode,
// and a wait that began in the background read whatever mode the terminal had then.
void take_terminal()
{
    termios now{};
    if (wait_state != holding || !in_foreground() || tcgetattr(wait_fd, &now) != 0 || has_wait_mode(now))
        return;
    wait_saved = now;
    wait_raw = raw_mode(now);
    set(wait_raw);
}

// Lets `sig` do what it does by default (end the program, or stop it), with `ours` back in place if
// the program goes on.
void act_by_default(int sig, const struct sigaction& ours)
{
    struct sigaction dfl{};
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

static void ending_handler(int sig)
{
    const int saved_errno = errno;
    give_terminal_back();
    act_by_default(sig, on_ending);
    errno = saved_errno;
}

static void stop_handler(int sig)
{
    const int saved_errno = errno;
    give_terminal_back();
    act_by_default(sig, on_stop);
    take_terminal();
    errno = saved_errno;
}

static void continue_handler(int /*sig*/)
{
    const int saved_errno = errno;
    take_terminal();
    errno = saved_errno;
}

} // extern "C"

// Installs `ours` for `sig`, unless the program was started ignoring it; says whether it was.
bool install(int sig, const struct sigaction& ours)
{
    struct sigaction before{};
    sigaction(sig, &ours, &before);
    if (before.sa_handler != SIG_IGN)
        return false;
    sigaction(sig, &before, nullptr);
    return true;
}

} // namespace

void install_handlers()
{
    if (handlers_installed)
        return;
    handlers_installed = true;

    // The handlers run with every signal blocked, and resume what they interrupted.
    const auto make = [](void (*handler)(int)) {
        struct sigaction a{};
        a.sa_handler = handler;
        sigfillset(&a.sa_mask);
        a.sa_flags = SA_RESTART;
        return a;
    };
    on_ending = make(ending_handler);
    on_stop = make(stop_handler);
    const struct sigaction on_continue = make(continue_handler);

    // Every signal blocked meanwhile, so that one ignored is never caught in between.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    for (const int sig : ending_signals)
        install(sig, on_ending);
    for (int sig = first_realtime(); sig <= last_realtime(); ++sig)
        install(sig, on_ending);
    for (const int sig : stop_signals)
        if (install(sig, on_stop) && sig == SIGTTOU)
            look_at_foreground = true;
    if (sigismember(&before, SIGTTOU) == 1)
        look_at_foreground = true;
    sigaction(SIGCONT, &on_continue, nullptr); // even when ignored: continuing must enter the wait again
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// The handlers may act from the moment wait_state says `holding`: what they read is in place by then.
Wait::Wait(int fd)
{
    termios now{};
    if (tcgetattr(fd, &now) != 0)
        return;
    wait_fd = fd;
    wait_saved = now;
    wait_raw = raw_mode(now);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    wait_state = holding;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // A mode that is a wait's already stays as it is. In the background the mode is left alone: the
    // read stops the program until it is brought to the foreground, and the stop handler then takes
    // the terminal.
    usable_ = has_wait_mode(now) || !may_set_mode() || set(wait_raw);
}

// The mode is given back even when setting it failed: a terminal may take part of a mode and still
// report failure, and the wait's mode must never outlive the wait.
Wait::~Wait()
{
    if (wait_state == outside)
        return;
    wait_state = leaving;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (may_set_mode())
        give_back();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    wait_state = outside;
}

} // namespace terminal_mode
