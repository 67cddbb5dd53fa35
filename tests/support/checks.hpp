// What the tests of the program at a terminal check again and again, as GoogleTest assertions that
// show the screen when they fail.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>

#include "pty.hpp"
#include "transcript.hpp"

namespace checks {

// How long a test watches a wait to see that it holds: twice the lone Escape's wait, so that a key,
// an Escape or a sequence cut short would have ended it by then.
inline constexpr std::chrono::milliseconds holding{50};

// Wait k (0 to 3) has begun in `p`: the screen shows what comes before it, and the terminal is in raw
// mode (held from the first wait on, so that for a later wait the screen is what tells).
inline testing::AssertionResult at_wait(pty::Process& p, std::size_t k)
{
    if (transcript::at_wait(p, k))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "wait " << k + 1 << " did not begin; the screen:\n" << p.screen();
}

// Wait k holds: nothing more comes to the screen for a while.
inline testing::AssertionResult holds(pty::Process& p, std::size_t k)
{
    if (p.quiet_for(holding) && p.screen() == transcript::screen_at_wait(k))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "wait " << k + 1 << " did not hold; the screen:\n" << p.screen();
}

} // namespace checks
