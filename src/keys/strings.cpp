// Terminal strings: OSC (ESC ]), DCS (ESC P), APC (ESC _), PM (ESC ^) and SOS (ESC X). Terminals send
// them as replies to queries (colours, versions, status), never for a key, so they are read to their
// end, ESC \ (or BEL, for OSC), and dropped. One cut short by silence was typed: it counts as what its
// bytes give, Alt with its introducer first. An Escape that is not ESC \ breaks the string off and
// begins a sequence of its own.
#include "internal.hpp"

#include <optional>

namespace keys::detail {
namespace {

// Where the string that `b` continues ends: the bytes to drop with its end, 0 if `b` holds no end
// yet, or the position of an Escape that breaks it off (`broken`).
struct StringEnd {
    std::size_t used = 0;
    bool broken = false;
};

// Looks for the end of the string in `b` from `from` on; BEL ends it too where `bel_ends`.
StringEnd find_end(Bytes b, std::size_t from, bool bel_ends)
{
    for (std::size_t k = from; k < b.size(); ++k) {
        if (bel_ends && b[k] == bel)
            return {k + 1, false};
        if (b[k] != escape)
            continue;
        if (k + 1 == b.size())
            return {};
        if (b[k + 1] == '\\')
            return {k + 2, false};
        return {k, true};
    }
    return {};
}

} // namespace

bool is_string_introducer(unsigned char b)
{
    return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X';
}

Step terminal_string(Bytes b, bool complete, Drop& drop)
{
    const bool bel_ends = b[1] == ']';
    if (const StringEnd e = find_end(b, 2, bel_ends); e.used > 0)
        return skip(e.used);
    if (complete)
        return key(b[1], 2); // cut short: Alt with the introducer, and the rest decoded afresh
    if (b.size() < max_sequence)
        return more();
    // Too long to keep: dropped but for its last byte, which may begin its end (ESC \), and which
    // silence still finds to count.
    drop = {Drop::What::string, bel_ends, b[1]};
    return skip(b.size() - 1);
}

std::optional<Step> dropped_string(Bytes b, bool complete, Drop& drop)
{
    const StringEnd e = find_end(b, 0, drop.bel_ends);
    if (e.used > 0 || e.broken) {
        drop = {};
        if (e.used == 0)
            return std::nullopt; // broken off by the Escape at b[0]
        return skip(e.used);
    }
    if (complete) {
        const unsigned char introducer = drop.introducer;
        drop = {};
        return key(introducer, b.size());
    }
    return b.size() > 1 ? skip(b.size() - 1) : more();
}

} // namespace keys::detail
