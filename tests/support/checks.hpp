// What the tests of the program at a terminal check again and again, as GoogleTest assertions that
// show the screen when they fail.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "escape_wait.hpp"
#include "pty.hpp"
#include "transcript.hpp"

namespace checks {

// How long a test watches a wait to see that it holds: twice the lone Escape's wait, so that a key,
// an Escape or a sequence cut short would have ended it by then.
inline constexpr std::chrono::milliseconds holding = 2 * keys::escape_wait;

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

// What a failing check of a run shows after its own words: the screen, and standard error where it
// went to a pipe.
inline std::string shown(pty::Process& p)
{
    std::string text = "; the screen:\n" + p.screen();
    if (const std::string err = p.stderr_pipe(); !err.empty())
        text += "\nstandard error:\n" + err;
    return text;
}

// `p` ends by exit(code); else says how it ended (or that it still runs at the deadline).
inline testing::AssertionResult exited_with(pty::Process& p, int code)
{
    const std::optional<int> status = p.wait_exit();
    if (pty::exited_with(status, code))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << pty::how_ended(status) << ", expected exit " << code << shown(p);
}

// `p` ends by the signal `sig`; else says how it ended.
inline testing::AssertionResult killed_by(pty::Process& p, int sig)
{
    const std::optional<int> status = p.wait_exit();
    if (pty::killed_by(status, sig))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << pty::how_ended(status) << ", expected killed by " << pty::signal_name(sig)
                                       << shown(p);
}

// `p` stops by one of `sigs`; else says what stopped it, or how it ended.
inline testing::AssertionResult stopped_by(pty::Process& p, std::initializer_list<int> sigs)
{
    const std::optional<int> stop = p.wait_stopped();
    for (const int sig : sigs)
        if (stop == sig)
            return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    if (stop)
        failure << "stopped by " << pty::signal_name(*stop);
    else
        failure << pty::how_ended(p.status());
    failure << ", expected stopped by";
    for (const int sig : sigs)
        failure << " " << pty::signal_name(sig);
    return failure << shown(p);
}

// In a child's body: says on standard error which step failed, with its errno value where it has one,
// and gives the body's exit status for that.
inline int failed(const char* step, int error = 0)
{
    std::string line = std::string("child: ") + step;
    if (error != 0)
        line += std::string(" (errno ") + std::to_string(error) + ": " + std::strerror(error) + ")";
    line += "\n";
    if (write(STDERR_FILENO, line.data(), line.size()) < 0)
        return 2;
    return 1;
}

} // namespace checks
