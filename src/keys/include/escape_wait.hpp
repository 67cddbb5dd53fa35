// How long a lone Escape waits for the rest of a sequence, the one timing that decoding terminal input
// needs: the reader gives the decoder its bytes as complete once this much silence follows them. Its
// own header, so that whatever times the waits (tests, benchmarks) reads it without the decoder.
#pragma once

#include <chrono>

namespace keys {

// Each byte that comes starts it again. Long enough for a sequence that a slow link cuts into pieces,
// short enough to feel instant (about 20 ms does; 50 ms starts to feel slow).
inline constexpr std::chrono::milliseconds escape_wait{25};

} // namespace keys
