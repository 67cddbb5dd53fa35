// The key wait's reader on a POSIX terminal. It reads the controlling terminal itself, so redirected
// standard input changes nothing, and holds it in raw mode (terminal_mode.hpp). The bytes are decoded
// by keys::Decoder; this file reads and times them.
//
// Other readers may share the terminal (a second copy, a program started from this one): they may
// take a byte that select() announced, and may give the terminal a mode in which reads return at once
// with no byte (VMIN 0). Neither ends a wait: every read after select() is non-blocking, and a read
// with no byte sets raw mode again and waits on. The terminal's end is told apart by the look at its
// mode, which fails once it hung up.
//
// A stop ends what the wait held: bytes held when the program is stopped are complete, and the first
// byte read after it is continued begins a key of its own, since the silence that tells a lone Escape
// is the user's time, and a stop is silence. The stop is known by the continue that follows it
// (terminal_mode::continues()), never by the clock: a reader that a busy machine runs late still joins
// the bytes of a key that came together. (A stop that falls between a read's return and its look at
// the count is not seen: the byte then counts as one read after the stop.)
#include "key_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include "escape_wait.hpp"
#include "monotonic_clock.hpp"
#include "wait_readable.hpp"

namespace console {
namespace {

using std::chrono::milliseconds;

// After a read that select() found ready gave no byte, the reader pauses this long before it reads
// again: a terminal that stays ready with nothing to read is never spun on.
constexpr milliseconds empty_read_pause{20};
// So many such reads in a row, about a second of them, with select() never waiting in between, end
// the terminal: a system may keep a hung-up terminal readable, and its mode too.
constexpr int empty_reads_at_the_end = 50;

// Opens the terminal on a descriptor above standard error (so that a closed standard stream is never
// taken over by it) and within select()'s reach; returns it, or -1 with errno saying why.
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

// Makes `fd`'s reads return at once when there is nothing to read; false, with errno, if it cannot.
bool make_nonblocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// What one read() of one byte gave: a byte; nothing yet, on a non-blocking descriptor; nothing at all
// (a read that returned 0); or an error in errno.
enum class ReadOne { byte, nothing_yet, empty, error };

// Reads one byte of `fd` into `b`; a signal that does not end the program resumes the read.
ReadOne read_one(int fd, unsigned char& b)
{
    for (;;) {
        const ssize_t r = ::read(fd, &b, 1);
        if (r == 1)
            return ReadOne::byte;
        if (r == 0)
            return ReadOne::empty;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ReadOne::nothing_yet;
        if (errno != EINTR)
            return ReadOne::error;
    }
}

// Sleeps for `pause`, or until `deadline` where that comes first, whatever signals come meanwhile.
void sleep_for(milliseconds pause, const std::optional<MonotonicClock::time_point>& deadline)
{
    MonotonicClock::time_point until = deadline_after(pause);
    if (deadline)
        until = std::min(until, *deadline);
    for (auto left = until - MonotonicClock::now(); left > MonotonicClock::duration::zero();
         left = until - MonotonicClock::now()) {
        const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
        const timespec t{time_t(seconds.count()), long((left - seconds).count())};
        nanosleep(&t, nullptr);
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
// terminal. A second, non-blocking descriptor of it reads a byte that is already there without
// select(); where no descriptor is left for it, the first one is made non-blocking instead, and
// select() does all the waiting.
bool KeyReader::open()
{
    if (state_ != State::unopened)
        return state_ == State::open;
    fd_ = open_terminal(O_RDWR);
    if (fd_ >= 0) {
        nonblocking_fd_ = open_terminal(O_RDONLY | O_NONBLOCK);
        if (nonblocking_fd_ < 0 && make_nonblocking(fd_))
            nonblocking_fd_ = fd_;
    }
    if (nonblocking_fd_ < 0) {
        end(errno);
        return false;
    }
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
    if (nonblocking_fd_ >= 0 && nonblocking_fd_ != fd_)
        close(nonblocking_fd_);
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    nonblocking_fd_ = -1;
    if (state_ != State::gone)
        error_ = error != 0 ? error : EBADF;
    state_ = State::gone;
}

// Reads until the bytes make a key (what was read before does not). The quiet time applies until a
// key's first byte, then the wait that the bytes held call for (keys::wait_after()).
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
        const Waited w = next_byte(size_ != 0 ? std::optional(keys::wait_after({buffer_.data(), size_})) : quiet);
        if (w == Waited::gone)
            return {Read::Outcome::gone, {}, error_};
        if (w == Waited::silence && size_ == 0)
            return {Read::Outcome::silence};
        if (decode(w == Waited::silence, tap, key))
            return {Read::Outcome::key, key};
    }
}

// Decodes what was read so far, showing `tap` each step: true with the first key press in `key`,
// false while more bytes are needed. The bytes held before a stop are decoded first, as complete.
bool KeyReader::decode(bool complete, Tap* tap, keys::Key& key)
{
    while (size_ > 0) {
        // A full buffer never happens (the decoder decides within max_pending bytes); if it did, what it
        // holds would count as complete rather than overflow.
        const bool before_stop = held_before_stop_ > 0;
        const std::size_t size = before_stop ? held_before_stop_ : size_;
        const keys::Step s = decoder_.next({buffer_.data(), size}, complete || before_stop || size == buffer_.size());
        if (s.kind == keys::Kind::need_more)
            return false;
        if (tap != nullptr)
            tap->decoded({buffer_.data(), s.used}, s, longest_gap(s.used));
        forget(s.used);
        if (s.kind == keys::Kind::key) {
            key = s.key;
            return true;
        }
    }
    return false;
}

// Returns the longest time between two of the first `count` bytes held, as they came.
std::chrono::microseconds KeyReader::longest_gap(std::size_t count) const
{
    std::chrono::nanoseconds longest{};
    for (std::size_t k = 1; k < count; ++k)
        longest = std::max(longest, came_at_[k] - came_at_[k - 1]);
    return std::chrono::duration_cast<std::chrono::microseconds>(longest);
}

// Drops the first `count` bytes held, which the decoder has used.
void KeyReader::forget(std::size_t count)
{
    const auto used = std::ptrdiff_t(count);
    std::copy(buffer_.begin() + used, buffer_.begin() + std::ptrdiff_t(size_), buffer_.begin());
    std::copy(came_at_.begin() + used, came_at_.begin() + std::ptrdiff_t(size_), came_at_.begin());
    size_ -= count;
    held_before_stop_ -= std::min(held_before_stop_, count);
}

// Reads one byte into the buffer within `within` (none: no limit), or reports silence: at once where
// the byte is there or the read may block, and otherwise once select() finds it ready.
KeyReader::Waited KeyReader::next_byte(std::optional<milliseconds> within)
{
    if (const std::optional<Waited> w = read_at_once(!within))
        return *w;
    return read_when_ready(within);
}

// Reads a byte without select(): one that is there already, or, where `blocking`, the next one however
// long it takes, the one call a key then needs. Returns nothing where select() is to wait for it: no
// byte is there yet, or another reader's mode let the read return empty (raw mode is then set again).
std::optional<KeyReader::Waited> KeyReader::read_at_once(bool blocking)
{
    unsigned char b = 0;
    switch (read_one(blocking ? fd_ : nonblocking_fd_, b)) {
    case ReadOne::byte: return keep(b, !blocking);
    case ReadOne::error: return lost(errno);
    case ReadOne::empty:
        if (!still_there_after_empty_read(1))
            return lost(errno);
        return std::nullopt;
    case ReadOne::nothing_yet: return std::nullopt;
    }
    return std::nullopt;
}

// Waits in select() for a byte and reads it, or reports silence once `within` has passed from now
// (none: no limit). The read is non-blocking, so that a byte another reader took first leaves it
// nothing to block on: the wait goes on for the next byte.
KeyReader::Waited KeyReader::read_when_ready(std::optional<milliseconds> within)
{
    std::optional<MonotonicClock::time_point> deadline;
    if (within)
        deadline = deadline_after(*within);
    for (int empty_in_a_row = 0;;) {
        const Ready ready = wait_readable(fd_, deadline);
        if (ready == Ready::timeout)
            return Waited::silence;
        if (ready == Ready::error)
            return lost(errno);
        unsigned char b = 0;
        const ReadOne got = read_one(nonblocking_fd_, b);
        if (got == ReadOne::byte)
            return keep(b, false);
        if (got == ReadOne::error)
            return lost(errno);
        if (got == ReadOne::nothing_yet)
            continue; // another reader took the byte
        if (!still_there_after_empty_read(++empty_in_a_row))
            return lost(errno);
        sleep_for(empty_read_pause, deadline);
        if (wait_readable(fd_, MonotonicClock::now()) == Ready::timeout)
            empty_in_a_row = 0; // select() waits again: the terminal answers
    }
}

// Returns whether the terminal is still there after the `in_a_row`-th read in a row that gave no byte
// although it was ready; false, with errno saying why, where that is the terminal's end. Such a read
// is another reader's doing, which took the byte in a mode that lets reads return empty (VMIN 0), and
// raw mode is set again; or the terminal hung up, and the look at its mode fails (Linux: EIO); or,
// where a system keeps a hung-up terminal readable, such reads have kept coming for about a second.
bool KeyReader::still_there_after_empty_read(int in_a_row)
{
    if (!raw_mode_->hold())
        return false;
    if (in_a_row < empty_reads_at_the_end)
        return true;
    errno = EIO;
    return false;
}

// Keeps the byte `b` for decoding, with the time it came: the time it was read, or, for a byte that
// was `there_already` when the reader looked, the time of the byte before it (it came with that one,
// as far as the reader can tell, however late a busy machine ran it). A byte read after a stop makes
// those held before it complete: the program was continued since the byte before it was read.
KeyReader::Waited KeyReader::keep(unsigned char b, bool there_already)
{
    const unsigned continues = terminal_mode::continues();
    if (continues != continues_at_last_byte_)
        held_before_stop_ = size_;
    continues_at_last_byte_ = continues;
    came_at_[size_] = there_already && size_ > 0 ? came_at_[size_ - 1] : MonotonicClock::now().time_since_epoch();
    buffer_[size_++] = b;
    return Waited::kept;
}

// Ends the run with the terminal, for `error`.
KeyReader::Waited KeyReader::lost(int error)
{
    end(error);
    return Waited::gone;
}

} // namespace console
