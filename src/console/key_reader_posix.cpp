// The key wait's reader on a POSIX terminal. It reads the controlling terminal itself, so redirected
// standard input changes nothing, and holds it in raw mode (terminal_mode.hpp). The bytes are decoded
// by keys::Decoder; this file reads and times them.
//
// A read of the terminal that returns no byte is a hang-up only where the terminal no longer answers:
// another reader may have given it a mode in which reads return at once (VMIN 0), and the wait then
// sets raw mode again and sleeps in select() until a byte comes.
#include "key_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include "escape_wait.hpp"
#include "monotonic_clock.hpp"

namespace console {
namespace {

using std::chrono::milliseconds;

// The terminal on a descriptor above standard error (so that a closed standard stream is never taken
// over by it) and within select()'s reach; -1, with errno saying why, if there is none.
int open_terminal(int flags)
{
    int fd = ::open("/dev/tty", flags | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        const int above = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        close(fd);
        fd = above;
        errno = error;
    }
    if (fd >= FD_SETSIZE) {
        close(fd);
        fd = -1;
        errno = EMFILE;
    }
    return fd;
}

// What one read() of one byte gave: a byte; nothing yet, on a non-blocking descriptor; no byte at all
// (a read that returned 0); or an error in errno. A signal that does not end the program resumes the
// read.
enum class Got { byte, nothing_yet, empty, error };

Got read_one(int fd, unsigned char& b)
{
    for (;;) {
        const ssize_t r = ::read(fd, &b, 1);
        if (r == 1)
            return Got::byte;
        if (r == 0)
            return Got::empty;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Got::nothing_yet;
        if (errno != EINTR)
            return Got::error;
    }
}

// The longest sleep one select() is given; a longer wait takes several (some systems refuse a timeout
// of more than 10^8 seconds, and a 32-bit time_t holds this one).
constexpr std::chrono::hours longest_select{24};

// What waiting for `fd` to have a byte to read gave: one is there, the deadline passed, or an error in
// errno. No deadline: no limit. A signal that interrupts the wait does not shorten it.
//
// select(), not poll(): poll() fails on terminal devices on macOS (POLLNVAL), select() works on every
// system.
enum class Ready { yes, timeout, error };

Ready wait_readable(int fd, const std::optional<MonotonicClock::time_point>& deadline)
{
    for (;;) {
        timeval timeout{};
        timeval* limit = nullptr;
        if (deadline) {
            const MonotonicClock::duration left = *deadline - MonotonicClock::now();
            if (left <= MonotonicClock::duration::zero())
                return Ready::timeout;
            const auto sleep = std::chrono::duration_cast<std::chrono::microseconds>(
                std::min<MonotonicClock::duration>(left, longest_select));
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sleep);
            timeout = {time_t(seconds.count()), suseconds_t((sleep - seconds).count())};
            limit = &timeout;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        const int r = select(fd + 1, &readable, nullptr, nullptr, limit);
        if (r > 0)
            return Ready::yes;
        if (r < 0 && errno != EINTR)
            return Ready::error;
    }
}

} // namespace

KeyReader::~KeyReader()
{
    end(0);
}

bool KeyReader::take()
{
    if (!open())
        return false;
    if (raw_mode_->hold_in_foreground())
        return true;
    end(errno);
    return false;
}

Read KeyReader::read(Tap* tap)
{
    return wait(std::nullopt, tap);
}

Read KeyReader::read_within(milliseconds quiet, Tap* tap)
{
    return wait(quiet, tap);
}

// Opens the controlling terminal, once: `unopened` becomes `open`, or `gone` where there is no
// terminal. A second, non-blocking descriptor of it reads the rest of a key's bytes without a select()
// when they are already there, as they are for a whole sequence; where no descriptor is left for it,
// select() does all the waiting.
bool KeyReader::open()
{
    if (state_ != State::unopened)
        return state_ == State::open;
    fd_ = open_terminal(O_RDWR);
    if (fd_ < 0) {
        end(errno);
        return false;
    }
    nonblocking_fd_ = open_terminal(O_RDONLY | O_NONBLOCK);
    raw_mode_.emplace(fd_);
    state_ = State::open;
    return true;
}

// Ends the run with the terminal, for `error` (0: the reader itself ends): the reader becomes `gone`,
// the terminal gets its saved mode back and the descriptors are closed. The first error is the one
// that later reads report.
void KeyReader::end(int error)
{
    raw_mode_.reset();
    for (int* fd : {&fd_, &nonblocking_fd_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    if (state_ != State::gone)
        error_ = error != 0 ? error : EBADF;
    state_ = State::gone;
}

// Reads until the bytes make a key (what was read before does not). The quiet time applies until a
// key's first byte, then the Escape's wait.
Read KeyReader::wait(std::optional<milliseconds> quiet, Tap* tap)
{
    keys::Key key;
    if (decode(false, tap, key)) // a key read ahead comes without a look at the terminal
        return {Read::Outcome::key, key};
    if (open() && !raw_mode_->hold())
        end(errno);
    if (state_ == State::gone)
        return {Read::Outcome::gone, {}, error_};
    for (;;) {
        const Byte b = next_byte(size_ != 0 ? std::optional<milliseconds>(keys::escape_wait) : quiet);
        if (b == Byte::gone)
            return {Read::Outcome::gone, {}, error_};
        if (b == Byte::silence && size_ == 0)
            return {Read::Outcome::silence};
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
            tap->decoded({buffer_.data(), s.used}, s);
        std::copy(buffer_.begin() + std::ptrdiff_t(s.used), buffer_.begin() + std::ptrdiff_t(size_), buffer_.begin());
        size_ -= s.used;
        if (s.kind == keys::Kind::key) {
            key = s.key;
            return true;
        }
    }
    return false;
}

// Reads one byte into the buffer within `within` (none: no limit), or reports silence: at once where
// the byte is there or the read may block, and otherwise once select() finds it ready.
KeyReader::Byte KeyReader::next_byte(std::optional<milliseconds> within)
{
    if (const std::optional<Byte> b = read_at_once(!within))
        return *b;
    return read_when_ready(within);
}

// Reads a byte without select(): one that is there already, or, where `blocking`, the next one however
// long it takes, the one call a key then needs. Returns nothing where select() is to wait for it: no
// byte is there yet, or another reader's mode let the read return empty (raw mode is then set again).
std::optional<KeyReader::Byte> KeyReader::read_at_once(bool blocking)
{
    const int fd = blocking ? fd_ : nonblocking_fd_;
    unsigned char b = 0;
    switch (fd >= 0 ? read_one(fd, b) : Got::nothing_yet) {
    case Got::byte:
        return keep(b);
    case Got::error:
        return lost(errno);
    case Got::empty:
        if (!raw_mode_->hold())
            return lost(errno);
        return std::nullopt;
    case Got::nothing_yet:
        return std::nullopt;
    }
    return std::nullopt;
}

// Waits in select() for a byte and reads it, or reports silence once `within` has passed from now
// (none: no limit). A read that select() found ready and that still gives no byte, twice, is the end
// of a terminal whose mode can still be read.
KeyReader::Byte KeyReader::read_when_ready(std::optional<milliseconds> within)
{
    std::optional<MonotonicClock::time_point> deadline;
    if (within)
        deadline = deadline_after(*within);
    for (int empty_when_ready = 0;;) {
        const Ready ready = wait_readable(fd_, deadline);
        if (ready == Ready::timeout)
            return Byte::silence;
        if (ready == Ready::error)
            return lost(errno);
        unsigned char b = 0;
        const Got got = read_one(fd_, b);
        if (got == Got::byte)
            return keep(b);
        if (got == Got::error)
            return lost(errno);
        if (got == Got::empty && ++empty_when_ready == 2)
            return lost(EIO);
        if (got == Got::empty && !raw_mode_->hold())
            return lost(errno);
    }
}

// Keeps the byte `b` for decoding.
KeyReader::Byte KeyReader::keep(unsigned char b)
{
    buffer_[size_++] = b;
    return Byte::came;
}

// Ends the run with the terminal, for `error`.
KeyReader::Byte KeyReader::lost(int error)
{
    end(error);
    return Byte::gone;
}

} // namespace console
