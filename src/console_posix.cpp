// The key wait on a POSIX terminal. It reads the controlling terminal itself, so redirected standard
// input changes nothing, in the wait's mode (terminal_mode.hpp) for the length of one wait only. The
// bytes are decoded by keys::Decoder; this file reads and times them.
#include "console.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include "key_reader.hpp"
#include "terminal_mode.hpp"

namespace console {
namespace {

// How long a lone Escape waits for the rest of a sequence; each byte that comes starts it again. Long
// enough for a sequence that a slow link cuts into pieces, short enough to feel instant (about 20 ms
// does; 50 ms starts to feel slow).
constexpr long escape_wait_ns = 25'000'000;
constexpr long forever = -1;

// The terminal on a descriptor above standard error (so that a closed standard stream is never taken
// over by it) and within select()'s reach; -1 if there is none.
int open_terminal(int flags)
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

} // namespace

int KeyReader::getch()
{
    return getch(forever, nullptr).value_or(EOF);
}

std::optional<int> KeyReader::getch(long quiet_ns, Tap tap)
{
    if (pending_ != keys::none) {
        const int second = pending_;
        pending_ = keys::none;
        return second;
    }
    if (const std::optional<int> k = decode(false, tap)) // read ahead before: no wait needed
        return k;
    if (!open())
        return EOF;

    std::optional<int> k = EOF;
    if (const terminal_mode::Wait mode(fd_); mode)
        k = wait(quiet_ns, tap);
    if (k == EOF)
        lose();
    return k;
}

// Opens the controlling terminal once, and installs the signal handlers that keep its mode right. A
// second, non-blocking descriptor of it reads the rest of a key's bytes without a select() when they
// are already there, as they are for a whole sequence.
bool KeyReader::open()
{
    if (state_ == State::unopened) {
        fd_ = open_terminal(O_RDWR);
        ready_fd_ = open_terminal(O_RDONLY | O_NONBLOCK);
        state_ = fd_ >= 0 ? State::open : State::gone;
        if (state_ == State::open)
            terminal_mode::install_handlers();
    }
    return state_ == State::open;
}

// The terminal hung up or failed: every later wait ends with EOF at once.
void KeyReader::lose()
{
    for (int* fd : {&fd_, &ready_fd_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    state_ = State::gone;
}

// Reads until the bytes make a key (what was read before does not); returns its first code, EOF when the
// terminal is gone, or nothing after `quiet_ns` without a first byte.
std::optional<int> KeyReader::wait(long quiet_ns, Tap tap)
{
    for (;;) {
        const long within = size_ != 0 ? escape_wait_ns : quiet_ns;
        const Read r = within == forever ? read_byte(fd_) : read_byte_within(within);
        if (r == Read::gone)
            return EOF;
        if (r == Read::silence && size_ == 0)
            return std::nullopt;
        if (const std::optional<int> k = decode(r == Read::silence, tap))
            return k;
    }
}

// Decodes what was read so far, showing `tap` each step: a key's first code, or nothing while more
// bytes are needed.
std::optional<int> KeyReader::decode(bool complete, Tap tap)
{
    while (size_ > 0) {
        // A full buffer never happens (the decoder decides within max_pending bytes); if it did, what it
        // holds would count as complete rather than overflow.
        const keys::Step s = decoder_.next({buffer_.data(), size_}, complete || size_ == buffer_.size());
        if (s.kind == keys::Kind::need_more)
            return std::nullopt;
        if (tap != nullptr)
            tap({buffer_.data(), s.used}, s);
        std::copy(buffer_.begin() + std::ptrdiff_t(s.used), buffer_.begin() + std::ptrdiff_t(size_), buffer_.begin());
        size_ -= s.used;
        if (s.kind == keys::Kind::key) {
            pending_ = s.second;
            return s.code;
        }
    }
    return std::nullopt;
}

// Reads one byte from `fd`: Read::silence when a non-blocking `fd` has none yet. A signal that does not
// end the program resumes the read.
KeyReader::Read KeyReader::read_byte(int fd)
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

// Reads a byte that comes within `ns` nanoseconds, or reports silence. A signal that interrupts the
// silence does not shorten it. select(), not poll(): poll() fails on terminal devices on macOS.
KeyReader::Read KeyReader::read_byte_within(long ns)
{
    if (ready_fd_ >= 0)
        if (const Read r = read_byte(ready_fd_); r != Read::silence)
            return r;

    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ns / 1'000'000'000;
    deadline.tv_nsec += ns % 1'000'000'000;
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
            return read_byte(fd_);
        if (r == 0)
            return Read::silence;
        if (errno != EINTR)
            return Read::gone;
    }
}

KeyReader reader;

} // namespace console

int console::getch()
{
    const int saved_errno = errno; // a failed write's reason stays for the end of the run
    const int k = reader.getch();
    errno = saved_errno;
    return k;
}
