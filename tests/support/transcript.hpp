// What a complete run writes, line by line (transcript.txt), and where its four key waits stand.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pty.hpp"
#include "transcript_text.hpp"

namespace transcript {

// The lines of `all`, each without the `end` that ends it ("\n" in a file, "\r\n" on a screen); a last
// line without one counts too.
inline std::vector<std::string> lines_of(std::string_view all, std::string_view end = "\n")
{
    std::vector<std::string> split;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t found = all.find(end, at);
        split.emplace_back(all.substr(at, found - at));
        at = found == std::string_view::npos ? all.size() : found + end.size();
    }
    return split;
}

// The run's lines, without their line ends.
inline std::vector<std::string> lines()
{
    return lines_of(text);
}

// Wait k (0 to 3) comes after this many lines.
inline constexpr std::array<std::size_t, 4> waits = {6, 11, 16, 17};

// The first `count` lines, each ended by `end`.
inline std::string first(std::size_t count, const std::string& end)
{
    std::string shown;
    const std::vector<std::string> all = lines();
    for (std::size_t k = 0; k < count; ++k)
        shown += all[k] + end;
    return shown;
}

// The whole run, with the line end of a file or pipe.
inline std::string file()
{
    return std::string(text);
}

// The whole run as the terminal shows it.
inline std::string screen()
{
    return first(lines().size(), "\r\n");
}

// What the terminal shows during wait k.
inline std::string screen_at_wait(std::size_t k)
{
    return first(waits[k], "\r\n");
}

// What the terminal shows once wait k is over: up to and with the line that it releases.
inline std::string screen_after_wait(std::size_t k)
{
    return first(waits[k] + 1, "\r\n");
}

// Returns true once wait k has begun in `p`: the screen shows what comes before it, and the terminal
// is in raw mode. The program holds raw mode from its start (started in the background, from its first
// wait) to its end, so the mode tells that the program has the terminal, and the screen which wait
// has begun.
inline bool at_wait(pty::Process& p, std::size_t k)
{
    return p.wait_for_screen(screen_at_wait(k)) && p.wait_for_raw_mode();
}

} // namespace transcript
