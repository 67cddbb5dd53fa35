// The key wait on a POSIX terminal. It reads the controlling terminal itself, so redirected standard
// input changes nothing, and holds it in raw mode from the first wait to the end of the run
// (terminal_mode.hpp). The bytes are decoded by keys::Decoder; this file reads and times them.
#include "console.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include "escape_wait.hpp"
#include "key_reader.hpp"

namespace console {
namespace {

constexpr long long ns_per_s = 1'000'000'000;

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

long long now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * ns_per_s + t.tv_nsec;
}

} // namespace

KeyReader::~KeyReader()
{
    lose();
}

Read KeyReader::read(std::chrono::milliseconds quiet, Tap* tap)
{
    keys::Key key;
    if (decode(false, tap, key)) // read ahead before: no wait needed
        return {Read::Outcome::key, key};
    if (!open() || !raw_mode_.hold(fd_)) {
        lose();
        return {Read::Outcome::gone, {}};
    }
    const Read r = wait(quiet, tap);
    if (r.outcome == Read::Outcome::gone)
        lose();
    return r;
}

// Opens the controlling terminal once, and installs the signal handlers that keep its mode right. A
// second, non-blocking descriptor of it reads the rest of a key's bytes without a select() when they
// are already there, as they are for a whole sequence.
bool KeyReader::open()
{
    if (state_ == State::unopened) {
        fd_ = open_terminal(O_RDWR);
        nonblocking_fd_ = open_terminal(O_RDONLY | O_NONBLOCK);
        state_ = fd_ >= 0 ? State::open : State::gone;
        if (state_ == State::open)
            terminal_mode::install_handlers();
    }
    return state_ == State::open;
}

// The run with the terminal is over (it hung up or failed, or the reader ends): its saved mode back,
// and every later read finds it gone.
void KeyReader::lose()
{
    raw_mode_.restore();
    for (int* fd : {&fd_, &nonblocking_fd_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    state_ = State::gone;
}

// Reads until the bytes make a key (what was read before does not); silence after `quiet` without a
// first byte.
Read KeyReader::wait(std::chrono::milliseconds quiet, Tap* tap)
{
    for (keys::Key key;;) {
        // The quiet time until a key's first byte, then the Escape's wait.
        const Byte b = size_ != 0         ? read_byte_within(keys::escape_wait)
                       : quiet == forever ? read_byte(fd_)
                                          : read_byte_within(quiet);
        if (b == Byte::gone)
            return {Read::Outcome::gone, {}};
        if (b == Byte::silence && size_ == 0)
            return {Read::Outcome::silence, {}};
        if (decode(b == Byte::silence, tap, key))
            return {Read::Outcome::key, key};
    }
}

// Decodes what was read so far, showing `tap` each step: true with the first key press in `key`,
// false while more bytes are needed.
bool KeyReader::decode(bool complete, Tap* tap, keys::Key& key)
{
    while (size_ > 0) {
        // A full buffer never happens (the decoder decides within max_pending bytes); if it did, what it
        // holds would count as complete rather than overflow.
        const keys::Step s = decoder_.next({buffer_.data(), size_}, complete || size_ == buffer_.size());
        if (s.kind == keys::Kind::need_more)
            return false;
        if (tap != nullptr)
            tap->step({buffer_.data(), s.used}, s);
        std::copy(buffer_.begin() + std::ptrdiff_t(s.used), buffer_.begin() + std::ptrdiff_t(size_), buffer_.begin());
        size_ -= s.used;
        if (s.kind == keys::Kind::key) {
            key = s.key;
            return true;
        }
    }
    return false;
}

// Reads one byte from `fd`: Byte::silence when a non-blocking `fd` has none yet. A signal that does not
// end the program resumes the read.
KeyReader::Byte KeyReader::read_byte(int fd)
{
    for (;;) {
        unsigned char b = 0;
        const ssize_t r = ::read(fd, &b, 1);
        if (r == 1) {
            buffer_[size_++] = b;
            return Byte::came;
        }
        if (r < 0 && errno == EINTR)
            continue;
        return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Byte::silence : Byte::gone;
    }
}

// Reads a byte that comes within `within`, or reports silence. A signal that interrupts the silence
// does not shorten it. select(), not poll(): poll() fails on terminal devices on macOS.
KeyReader::Byte KeyReader::read_byte_within(std::chrono::nanoseconds within)
{
    if (nonblocking_fd_ >= 0)
        if (const Byte b = read_byte(nonblocking_fd_); b != Byte::silence)
            return b;

    const long long deadline = now_ns() + within.count();
    for (;;) {
        const long long left = deadline - now_ns();
        if (left <= 0)
            return Byte::silence;
        timeval timeout{time_t(left / ns_per_s), suseconds_t(left % ns_per_s / 1000)};
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd_, &readable);
        const int r = select(fd_ + 1, &readable, nullptr, nullptr, &timeout);
        if (r > 0)
            return read_byte(fd_);
        if (r == 0)
            return Byte::silence;
        if (errno != EINTR)
            return Byte::gone;
    }
}

namespace {

// The program's reader: it holds the terminal from the first wait to the end of the run, when its
// destruction restores the saved mode.
KeyReader reader;
int pending_second = keys::none;

} // namespace

} // namespace console

int console::getch()
{
    if (pending_second != keys::none) {
        const int second = pending_second;
        pending_second = keys::none;
        return second;
    }
    const Read r = reader.read();
    if (r.outcome != Read::Outcome::key)
        return EOF;
    pending_second = r.key.second;
    return r.key.code;
}
