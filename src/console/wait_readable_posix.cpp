// Waiting for a descriptor to have a byte to read, with select(), not poll(): poll() fails on terminal
// devices on macOS (POLLNVAL), select() works on every system.
#include "wait_readable.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include <sys/select.h>

namespace console {
namespace {

// The longest sleep one select() is given; a longer wait takes several (some systems refuse a timeout
// of more than 10^8 seconds, and a 32-bit time_t holds this one).
constexpr std::chrono::hours longest_select{24};

// Returns the time `left` as select()'s timeout: rounded up to whole microseconds, so that select()
// never returns before the time is over, and held within 0 and longest_select.
timeval select_timeout(MonotonicClock::duration left)
{
    const auto held = std::clamp<MonotonicClock::duration>(left, MonotonicClock::duration::zero(), longest_select);
    const auto sleep = std::chrono::ceil<std::chrono::microseconds>(held);
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sleep);
    return {time_t(seconds.count()), suseconds_t((sleep - seconds).count())};
}

} // namespace

Ready wait_readable(int fd, const std::optional<MonotonicClock::time_point>& deadline)
{
    for (;;) {
        timeval timeout{};
        if (deadline)
            timeout = select_timeout(*deadline - MonotonicClock::now());
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        const int r = select(fd + 1, &readable, nullptr, nullptr, deadline ? &timeout : nullptr);
        if (r > 0)
            return Ready::yes;
        if (r < 0 && errno != EINTR)
            return Ready::error;
        if (r == 0 && deadline && MonotonicClock::now() >= *deadline)
            return Ready::timeout;
    }
}

} // namespace console
