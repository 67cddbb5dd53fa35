// The key wait on a POSIX terminal. It reads the controlling terminal itself, so redirected standard
// input changes nothing, and puts it into a mode without echo, line editing or signal keys for the
// length of one wait only. The bytes are decoded by keys::Decoder; this file only reads, times and
// restores.
//
// Signals: the handlers are installed at the first wait that has a terminal, and stay. During a wait,
// a signal that ends the program gives the terminal back its mode first; SIGTSTP gives it back and
// stops; SIGCONT, or a stop that did not happen, enters the wait's mode again, but only while the
// program is in the terminal's foreground. Outside a wait each handler does what the signal does by
// default. Signals the program was started ignoring stay ignored.
#include "console.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "keys/keys.hpp"

namespace {

// How long a lone Escape waits for the rest of a sequence; each byte that comes starts it again.
constexpr long escape_wait_ns = 25'000'000;

// --- Signals ----------------------------------------------------------------------------------------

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

#if defined(SIGRTMIN)
int first_realtime() { return SIGRTMIN; }
int last_realtime() { return SIGRTMAX; }
#else
int first_realtime() { return 1; }
int last_realtime() { return 0; }
#endif

// Where the wait stands, as the handlers see it.
enum : int {
    outside = 0, // no wait: the terminal is the user's
    leaving = 1, // the wait is giving the terminal back: a handler must not take it again
    holding = 2, // in a wait: the terminal is in the wait's mode whenever the program has it
};

// Written by the wait only while no handler can act on them, and by the handlers (see take_terminal).
int wait_fd = -1;
termios wait_saved{};
termios wait_raw{};
volatile std::sig_atomic_t wait_state = outside;
struct sigaction on_ending{};
struct sigaction on_stop{};

// No echo, no line editing, no Enter, no signal, flow-control or literal-next keys, 8-bit input;
// output processing stays as it is.
termios raw_mode(termios t)
{
    t.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

bool same_mode(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// Whether the program is in the terminal's foreground, where the terminal's mode is its own to set.
bool in_foreground()
{
    return tcgetpgrp(wait_fd) == getpgrp();
}

// In a wait, in the foreground: the terminal gets back the mode it had before the wait.
void give_terminal_back()
{
    if (wait_state != outside && in_foreground())
        tcsetattr(wait_fd, TCSANOW, &wait_saved);
}

// In a wait, in the foreground: the terminal enters the wait's mode again. Unless it is in that mode
// already, the mode it has now becomes the one to come back to: after a stop the shell has given it
// the user's mode, and a wait that began in the background read the mode of whoever had it then.
void take_terminal()
{
    termios now{};
    if (wait_state != holding || !in_foreground() || tcgetattr(wait_fd, &now) != 0)
        return;
    if (!same_mode(now, wait_raw)) {
        wait_saved = now;
        wait_raw = raw_mode(now);
    }
    tcsetattr(wait_fd, TCSANOW, &wait_raw);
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

// Installs `ours` for `sig`, unless the program was started ignoring it. Every signal is blocked
// meanwhile, so one that is ignored is never caught in between.
void install(int sig, const struct sigaction& ours)
{
    struct sigaction before{};
    sigaction(sig, &ours, &before);
    if (before.sa_handler == SIG_IGN)
        sigaction(sig, &before, nullptr);
}

// Installs the handlers, once. They run with every signal blocked, and resume what they interrupted.
void install_handlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;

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

    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    for (const int sig : ending_signals)
        install(sig, on_ending);
    for (int sig = first_realtime(); sig <= last_realtime(); ++sig)
        install(sig, on_ending);
    install(SIGTSTP, on_stop);
    sigaction(SIGCONT, &on_continue, nullptr); // even when ignored: continuing must enter the wait again
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// The mode of one wait: the terminal in the wait's mode from construction to destruction.
class WaitMode {
public:
    explicit WaitMode(int fd)
    {
        install_handlers();
        if (tcgetattr(fd, &wait_saved) != 0)
            return;
        wait_fd = fd;
        wait_raw = raw_mode(wait_saved);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        wait_state = holding;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        entered_ = set(wait_raw);
    }

    ~WaitMode()
    {
        if (wait_state != outside) {
            wait_state = leaving;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            set(wait_saved);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            wait_state = outside;
        }
    }

    WaitMode(const WaitMode&) = delete;
    WaitMode& operator=(const WaitMode&) = delete;

    // Whether the terminal is in the wait's mode.
    explicit operator bool() const { return entered_; }

private:
    static bool set(const termios& t)
    {
        int r = 0;
        while ((r = tcsetattr(wait_fd, TCSANOW, &t)) != 0 && errno == EINTR) {
        }
        return r == 0;
    }

    bool entered_ = false;
};

// --- The terminal and what was read ahead -----------------------------------------------------------

class Terminal {
public:
    int getch()
    {
        if (pending_ != keys::none) {
            const int second = pending_;
            pending_ = keys::none;
            return second;
        }
        if (const int k = decode(false); k != no_key) // read ahead before: no wait needed
            return k;
        if (!open())
            return EOF;

        int k = EOF;
        if (const WaitMode mode(fd_); mode)
            k = wait();
        if (k == EOF)
            lose();
        return k;
    }

private:
    enum class State { unopened, open, gone };
    enum class Read { byte, silence, gone };
    static constexpr int no_key = -2;

    // Opens the controlling terminal once. A second, non-blocking descriptor of it reads the rest of
    // a key's bytes without a select() when they are already there, as they are for a whole sequence.
    bool open()
    {
        if (state_ == State::unopened) {
            fd_ = open_terminal(O_RDWR);
            ready_fd_ = open_terminal(O_RDONLY | O_NONBLOCK);
            state_ = fd_ >= 0 ? State::open : State::gone;
        }
        return state_ == State::open;
    }

    // The terminal on a descriptor above standard error (so that a closed standard stream is never
    // taken over by it) and within select()'s reach; -1 if there is none.
    static int open_terminal(int flags)
    {
        int fd = ::open("/dev/tty", flags | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 && fd <= STDERR_FILENO) {
            const int above = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            close(fd);
            fd = above;
        }
        if (fd >= FD_SETSIZE) {
            close(fd);
            fd = -1;
        }
        return fd;
    }

    // Reads until the bytes make a key (what was read before does not); returns its first code, or EOF
    // when the terminal is gone.
    int wait()
    {
        for (;;) {
            const Read r = size_ == 0 ? read_byte() : read_byte_within(escape_wait_ns);
            if (r == Read::gone)
                return EOF;
            if (const int k = decode(r == Read::silence); k != no_key)
                return k;
        }
    }

    // The terminal hung up or failed: every later wait ends with EOF at once.
    void lose()
    {
        for (int* fd : {&fd_, &ready_fd_}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
        state_ = State::gone;
    }

    // Decodes what was read so far: a key's first code, or no_key when more bytes are needed.
    int decode(bool complete)
    {
        while (size_ > 0) {
            // A full buffer never happens (the decoder decides within max_pending bytes); if it did, what
            // it holds would count as complete rather than overflow.
            const keys::Step s = decoder_.next({buffer_.data(), size_}, complete || size_ == buffer_.size());
            if (s.kind == keys::Kind::need_more)
                return no_key;
            std::copy(buffer_.begin() + std::ptrdiff_t(s.used), buffer_.begin() + std::ptrdiff_t(size_), buffer_.begin());
            size_ -= s.used;
            if (s.kind == keys::Kind::key) {
                pending_ = s.second;
                return s.code;
            }
        }
        return no_key;
    }

    // Reads one byte from `fd`: Read::silence when a non-blocking `fd` has none yet. A signal that does
    // not end the program resumes the read.
    Read read_byte(int fd)
    {
        for (;;) {
            unsigned char b = 0;
            const ssize_t r = ::read(fd, &b, 1);
            if (r == 1) {
                buffer_[size_++] = b;
                return Read::byte;
            }
            if (r < 0 && errno == EINTR)
                continue;
            return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Read::silence : Read::gone;
        }
    }

    // Blocks until a byte comes.
    Read read_byte() { return read_byte(fd_); }

    // Reads a byte that comes within `ns` nanoseconds, or reports silence.
    Read read_byte_within(long ns)
    {
        if (ready_fd_ >= 0)
            if (const Read r = read_byte(ready_fd_); r != Read::silence)
                return r;

        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_nsec += ns;
        deadline.tv_sec += deadline.tv_nsec / 1'000'000'000;
        deadline.tv_nsec %= 1'000'000'000;
        for (;;) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long left = (deadline.tv_sec - now.tv_sec) * 1'000'000'000LL + (deadline.tv_nsec - now.tv_nsec);
            if (left <= 0)
                return Read::silence;
            timeval timeout{time_t(left / 1'000'000'000), suseconds_t(left % 1'000'000'000 / 1000)};
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd_, &readable);
            const int r = select(fd_ + 1, &readable, nullptr, nullptr, &timeout);
            if (r > 0)
                return read_byte();
            if (r == 0)
                return Read::silence;
            if (errno != EINTR)
                return Read::gone;
        }
    }

    State state_ = State::unopened;
    int fd_ = -1;
    int ready_fd_ = -1;
    int pending_ = keys::none;
    keys::Decoder decoder_;
    std::array<unsigned char, keys::max_pending> buffer_{};
    std::size_t size_ = 0;
};

Terminal terminal;

} // namespace

int console::getch()
{
    const int saved_errno = errno; // a failed write's reason stays for the end of the run
    const int k = terminal.getch();
    errno = saved_errno;
    return k;
}
