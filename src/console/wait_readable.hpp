// Waiting for a descriptor to have a byte to read, up to a deadline on the monotonic clock: where the
// reader sleeps until a key's bytes come (POSIX). Internal to the console library: it stays beside
// its sources, and its tests reach it there.
#pragma once

#include <optional>

#include "monotonic_clock.hpp"

namespace console {

// What waiting for a descriptor to have a byte to read gave: one is there, the deadline passed, or an
// error in errno.
enum class Ready { yes, timeout, error };

// Waits until `fd` has a byte to read or `deadline` passes; no deadline: no limit. A deadline already
// passed gives one look, without waiting: a reader that a busy machine runs late still finds the bytes
// that came meanwhile. A signal that interrupts the wait does not shorten it.
Ready wait_readable(int fd, const std::optional<MonotonicClock::time_point>& deadline);

} // namespace console
