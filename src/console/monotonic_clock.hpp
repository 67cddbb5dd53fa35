// The clock of the key wait's deadlines: a steady clock in std::chrono's terms, on the C library's
// CLOCK_MONOTONIC. std::chrono::steady_clock reads the same clock, but through the C++ runtime library,
// which the program does not load otherwise.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>

namespace console {

struct MonotonicClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<MonotonicClock>;
    static constexpr bool is_steady = true;

    // Returns the time now.
    static time_point now() noexcept
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
    }
};

// Returns the time `after` from now, or the clock's end where that lies beyond it: never an overflow,
// whatever `after` is.
inline MonotonicClock::time_point deadline_after(std::chrono::milliseconds after)
{
    const MonotonicClock::time_point now = MonotonicClock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::time_point::max() - now);
    if (after >= left)
        return MonotonicClock::time_point::max();
    return now + std::max(after, std::chrono::milliseconds::zero());
}

} // namespace console
