// How long a lone Escape waits for the rest of a sequence, the one timing that decoding terminal input
// needs: the reader gives the decoder its bytes as complete once this much silence follows them. Its
// own header, so that whatever times the waits (tests, benchmarks) reads it without the decoder.
#pragma once

#include <chrono>

namespace keys {

// Each byte that comes starts it again. Long enough for a sequence that a slow link cuts into pieces,
// short enough to feel instant (about 20 ms does; 50 ms starts to feel slow): the assertion below keeps
// it within 10 to 200 ms, outside which one of the two fails for certain.
inline constexpr std::chrono::milliseconds escape_wait{25};
static_assert(escape_wait >= std::chrono::milliseconds(10) && escape_wait <= std::chrono::milliseconds(200),
              "escape_wait is outside 10-200 ms: too short for a sequence in pieces, or too long to feel instant");

} // namespace keys
