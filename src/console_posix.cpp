// The key wait on a POSIX terminal. It reads the controlling terminal itself, so redirected standard
// input changes nothing, and puts it into a mode without echo, line editing or signal keys for the
// length of one wait only. The bytes are decoded by keys::Decoder; this file only reads, times and
// restores.
//
// Signals during a wait: SIGINT, SIGQUIT, SIGTERM and SIGHUP restore the terminal and then end the
// program by the same signal; SIGTSTP restores it and stops, and SIGCONT enters the wait's mode again.
// Outside a wait every signal has the disposition the program was started with.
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

#include "keys.hpp"

namespace {

// How long a lone Escape waits for the rest of a sequence; each byte that comes starts it again.
constexpr long escape_wait_ns = 25'000'000;

// --- What the signal handlers see -------------------------------------------------------------------
// Written only while no wait is on; the handlers read them once `in_wait` is set.

int wait_fd = -1;
termios wait_saved{};
termios wait_raw{};
volatile std::sig_atomic_t in_wait = 0;

extern "C" {

// Restores the terminal, then lets `sig` do what it does by default.
static void on_signal(int sig)
{
    const int saved_errno = errno;
    if (in_wait != 0)
        tcsetattr(wait_fd, TCSANOW, &wait_saved);

    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(sig); // ends the program, or stops it until SIGCONT

    if (sig == SIGTSTP) { // continued: the wait goes on
        struct sigaction again{};
        again.sa_handler = on_signal;
        sigfillset(&again.sa_mask);
        sigaction(SIGTSTP, &again, nullptr);
    }
    errno = saved_errno;
}

static void on_continue(int /*sig*/)
{
    const int saved_errno = errno;
    if (in_wait != 0)
        tcsetattr(wait_fd, TCSANOW, &wait_raw);
    errno = saved_errno;
}

} // extern "C"

// The mode of one wait: handlers installed and the terminal raw from construction to destruction.
class WaitMode {
public:
    explicit WaitMode(int fd)
    {
        install();
        if (tcgetattr(fd, &wait_saved) != 0)
            return;
        wait_fd = fd;
        wait_raw = raw(wait_saved);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        in_wait = 1;
        entered_ = set(wait_raw);
    }

    ~WaitMode()
    {
        if (in_wait != 0)
            set(wait_saved);
        in_wait = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        uninstall();
    }

    WaitMode(const WaitMode&) = delete;
    WaitMode& operator=(const WaitMode&) = delete;

    // Whether the terminal is in the wait's mode.
    explicit operator bool() const { return entered_; }

private:
    static constexpr std::array<int, 6> handled = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};

    // No echo, no line editing, no Enter, no signal, flow-control or literal-next keys, 8-bit input;
    // output processing stays as it is.
    static termios raw(termios t)
    {
        t.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK);
        t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        return t;
    }

    static bool set(const termios& t)
    {
        int r = 0;
        while ((r = tcsetattr(wait_fd, TCSANOW, &t)) != 0 && errno == EINTR) {
        }
        return r == 0;
    }

    // Signals the program was started ignoring stay ignored; SIGCONT is always caught.
    void install()
    {
        for (std::size_t k = 0; k < handled.size(); ++k) {
            const int sig = handled[k];
            struct sigaction ours{};
            ours.sa_handler = sig == SIGCONT ? on_continue : on_signal;
            sigfillset(&ours.sa_mask);
            sigaction(sig, nullptr, &old_[k]);
            if (old_[k].sa_handler != SIG_IGN || sig == SIGCONT)
                sigaction(sig, &ours, nullptr);
        }
    }

    void uninstall()
    {
        for (std::size_t k = 0; k < handled.size(); ++k)
            sigaction(handled[k], &old_[k], nullptr);
    }

    std::array<struct sigaction, handled.size()> old_{};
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
