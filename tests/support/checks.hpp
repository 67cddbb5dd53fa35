// What the tests of the program at a terminal check again and again, as GoogleTest assertions that
// show the screen when they fail.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unistd.h>

#include "escape_wait.hpp"
#include "modes.hpp"
#include "pty.hpp"
#include "transcript.hpp"

namespace checks {

// How long a test watches a wait to see that it holds: twice the lone Escape's wait, so that a key or
// a lone Escape would have ended it by then (a begun sequence cut short waits keys::sequence_wait).
inline constexpr std::chrono::milliseconds holding = 2 * keys::escape_wait;

// A file of one test's own in the temporary directory (TMPDIR), holding `text`, removed at the end of
// the test however it ends: suites run side by side never share one.
class TempFile {
public:
    explicit TempFile(std::string_view text) : path_(testing::TempDir() + "selfcall-test.XXXXXX")
    {
        const int fd = mkstemp(path_.data());
        if (fd < 0)
            throw std::runtime_error("mkstemp in " + testing::TempDir() + ": " + std::strerror(errno));
        const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
        close(fd);
        if (!written)
            throw std::runtime_error("write " + path_);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What a failing check of a run shows after its own words: the screen, and standard error where it
// went to a pipe.
inline std::string shown(pty::Process& p)
{
    std::string text = "; the screen:\n" + p.screen();
    if (const std::string err = p.stderr_pipe(); !err.empty())
        text += "\nstandard error:\n" + err;
    return text;
}

// `text` as a C string literal's body would spell it: line ends and other control bytes escaped.
inline std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (u < 0x20 || u == 0x7F) {
            constexpr const char* hex = "0123456789abcdef";
            out += std::string("\\x") + hex[u >> 4] + hex[u & 15];
        } else
            out += c;
    }
    return out;
}

// How `p` stands now, in words: "still running", or how it ended.
inline std::string state(pty::Process& p)
{
    p.ended();
    return pty::how_ended(p.final_status());
}

// How `p` stands once it has written what it was writing: a run that went another way than a check
// expected is often on its way out (a child's own line of what failed, then its exit), and is told as
// it ended, not as "still running". Waits until nothing comes for a while, or the end.
inline std::string state_when_quiet(pty::Process& p)
{
    p.wait_until([&p] { return p.quiet_for(holding); });
    return state(p);
}

// `p` sleeps (blocked in a system call) where the system tells, as Linux's /proc/PID/stat does; where
// it does not, after a while. For a test that must act once `p` waits and not before: a wait for a
// key, or a write that waits for suspended output.
inline testing::AssertionResult asleep(pty::Process& p)
{
    const std::string path = "/proc/" + std::to_string(p.pid()) + "/stat";
    bool untold = false;
    const bool slept = p.wait_until([&] {
        if (p.final_status())
            return false; // it ended: it never slept
        std::ifstream stat(path);
        if (!stat)
            return untold = true;
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t after_name = text.rfind(") "); // the state follows the name in parentheses
        return after_name != std::string::npos && after_name + 2 < text.size() && text[after_name + 2] == 'S';
    });
    if (untold)
        p.quiet_for(std::chrono::milliseconds(200));
    if (slept)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "it never slept (" << state(p) << ")" << shown(p);
}

// The terminal's mode now, in words: the local flags it holds, VMIN and VTIME.
inline std::string mode_now(const pty::Process& p)
{
    const termios t = p.mode();
    return std::string("c_lflag: ") + pty::lflag_names(t.c_lflag) + "; VMIN " + std::to_string(unsigned(t.c_cc[VMIN])) +
           ", VTIME " + std::to_string(unsigned(t.c_cc[VTIME]));
}

// The terminal's mode is `expected` in every flag and control character, as pty::same_mode() tells;
// else says which differ, and how `p` stands.
inline testing::AssertionResult mode_is(pty::Process& p, const termios& expected)
{
    const termios now = p.mode();
    if (pty::same_mode(now, expected))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the terminal's mode differs: " << pty::mode_differences(now, expected)
                                       << " (" << state(p) << ")" << shown(p);
}

// The terminal's mode comes to one for which `wanted` holds (`what` says it in words); else says what
// the mode is, and how `p` stands.
inline testing::AssertionResult mode_comes(pty::Process& p, const std::function<bool(const termios&)>& wanted,
                                           std::string_view what)
{
    if (p.wait_for_mode(wanted))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the terminal's mode did not come to " << what << " (it has " << mode_now(p)
                                       << "; " << state(p) << ")" << shown(p);
}

// The terminal comes into raw mode; else says which of raw mode's flags it still has, and how `p`
// stands.
inline testing::AssertionResult raw_mode(pty::Process& p)
{
    if (p.wait_for_raw_mode())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the terminal did not come into raw mode: c_lflag "
                                       << pty::lflag_names(p.mode().c_lflag & pty::not_raw) << " set (" << state(p)
                                       << ")" << shown(p);
}

// Nothing comes to the screen for `quiet`; else says what came, and how `p` stands.
inline testing::AssertionResult quiet_for(pty::Process& p, std::chrono::milliseconds quiet)
{
    const std::size_t before = p.screen_so_far().size();
    if (p.quiet_for(quiet))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the screen was not quiet for " << quiet.count() << " ms: \""
                                       << escaped(std::string_view(p.screen_so_far()).substr(before)) << "\" came ("
                                       << state(p) << ")" << shown(p);
}

// Succeeds once wait k (0 to 3) has begun in `p`, as transcript::at_wait() tells; fails with what did
// not come, the screen or raw mode, and the screen.
inline testing::AssertionResult at_wait(pty::Process& p, std::size_t k)
{
    if (transcript::at_wait(p, k))
        return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure() << "wait " << k + 1 << " did not begin: ";
    if (!p.screen().starts_with(transcript::screen_at_wait(k)))
        failure << "the screen does not show the lines before it (" << state_when_quiet(p) << ")";
    else
        failure << "the terminal still has c_lflag " << pty::lflag_names(p.mode().c_lflag & pty::not_raw) << " ("
                << state(p) << ")";
    return failure << shown(p);
}

// Wait k holds: nothing more comes to the screen for a while.
inline testing::AssertionResult holds(pty::Process& p, std::size_t k)
{
    if (p.quiet_for(holding) && p.screen() == transcript::screen_at_wait(k))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "wait " << k + 1 << " did not hold (" << state(p) << ")" << shown(p);
}

// Ends wait k with `key` while the terminal's output is suspended: `p` is then held between wait k and
// the next, unable to write its next line, until the test resumes the output.
inline testing::AssertionResult held_after_wait(pty::Process& p, std::size_t k, std::string_view key)
{
    if (testing::AssertionResult begun = at_wait(p, k); !begun)
        return begun;
    p.suspend_output(true);
    p.type(key);
    // Read, and then some time to reach the write that waits: nothing can come to the screen meanwhile.
    constexpr std::chrono::milliseconds to_reach_the_write{50};
    if (p.wait_for_input_read() && p.quiet_for(to_reach_the_write) && p.screen() == transcript::screen_at_wait(k))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not held after wait " << k + 1 << " (" << state(p) << ")" << shown(p);
}

// What `p` wrote to the terminal comes to begin with `text`; else says what came instead, and how
// `p` stands.
inline testing::AssertionResult screen_begins(pty::Process& p, std::string_view text)
{
    if (p.wait_for_screen(text))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the screen does not begin with \"" << escaped(text) << "\" ("
                                       << state_when_quiet(p) << ")" << shown(p);
}

// `p` reads everything typed; else says how much it left, and how `p` stands.
inline testing::AssertionResult input_read(pty::Process& p)
{
    if (p.wait_for_input_read())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << p.unread_input() << " bytes typed were not read (" << state(p) << ")"
                                       << shown(p);
}

// For a job: its shell gives it the terminal's foreground, or takes it back; else says how `p` stands.
inline testing::AssertionResult gave_terminal(pty::Process& p, bool to_job)
{
    if (p.give_terminal(to_job))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the terminal's foreground did not go to "
                                       << (to_job ? "the job" : "its shell") << " (" << state(p) << ")" << shown(p);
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
        failure << pty::how_ended(p.final_status());
    failure << ", expected stopped by";
    for (const int sig : sigs)
        failure << " " << pty::signal_name(sig);
    return failure << shown(p);
}

// In a child's body: says on standard error which step failed, with its errno value where it has one,
// and gives the body's exit status for that.
inline int failed(std::string_view step, int error = 0)
{
    std::string line = "child: " + std::string(step);
    if (error != 0)
        line += std::string(" (errno ") + std::to_string(error) + ": " + std::strerror(error) + ")";
    line += "\n";
    if (write(STDERR_FILENO, line.data(), line.size()) < 0)
        return 2;
    return 1;
}

} // namespace checks
