// What the tests of the program at a terminal check again and again, as GoogleTest assertions that
// show the screen when they fail.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string_view>

#include "escape_wait.hpp"
#include "pty.hpp"
#include "transcript.hpp"

namespace checks {

// How long a test watches a wait to see that it holds: twice the lone Escape's wait, so that a key,
// an Escape or a sequence cut short would have ended it by then.
inline constexpr std::chrono::milliseconds holding = 2 * keys::escape_wait;

// Succeeds once wait k (0 to 3) has begun in `p`, as transcript::at_wait() tells; fails with the
// screen where it has not.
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

// Ends wait k with `key` while the terminal's output is suspended: `p` is then held between wait k and
// the next, unable to write its next line, until the test resumes the output.
inline testing::AssertionResult held_after_wait(pty::Process& p, std::size_t k, std::string_view key)
{
    if (!transcript::at_wait(p, k))
        return testing::AssertionFailure() << "wait " << k + 1 << " did not begin; the screen:\n" << p.screen();
    p.suspend_output(true);
    p.type(key);
    // Read, and then some time to reach the write that waits: nothing can come to the screen meanwhile.
    constexpr std::chrono::milliseconds to_reach_the_write{50};
    if (p.wait_for_input_read() && p.quiet_for(to_reach_the_write) && p.screen() == transcript::screen_at_wait(k))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not held after wait " << k + 1 << "; the screen:\n" << p.screen();
}

} // namespace checks
