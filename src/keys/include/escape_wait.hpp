// How long the reader waits for the rest of a key once its first bytes have come, the one timing that
// decoding terminal input needs: the reader gives the decoder its bytes as complete once this much
// silence follows them. There are two waits, one for a lone Escape and one for a sequence or a
// character once it has begun; both are set here, in a header of their own, so that whatever times the
// waits (tests, benchmarks) reads them without the decoder. Which one the bytes held call for is the
// decoder's to tell (wait_after(), in escape_wait.cpp). Each byte that comes starts the wait again.
#pragma once

#include <chrono>
#include <span>

namespace keys {

// A lone Escape's wait: how long a silence after ESC (or ESC ESC) tells Escape from the start of a
// sequence. Short enough to feel instant (about 20 ms does; 50 ms starts to feel slow), long enough for
// a terminal that writes a key's bytes one by one on the same machine. A link that cuts a key right
// after its ESC and delays the rest by more than this makes Escape of it, then keys of the rest: this
// wait decides. The assertion keeps it within 10 to 200 ms, outside which one of the two fails for
// certain.
inline constexpr std::chrono::milliseconds escape_wait{25};
static_assert(escape_wait >= std::chrono::milliseconds(10) && escape_wait <= std::chrono::milliseconds(200),
              "escape_wait is outside 10-200 ms: too short for a sequence in pieces, or too long to feel instant");

// A begun sequence's wait: how long a silence after ESC [ or ESC O (also after ESC ESC [ and ESC ESC O)
// and each byte that follows ends the sequence, cut short; and the same for a character's first UTF-8
// bytes, alone or after an ESC (é's first byte, Alt+é's ESC and first byte). Slow links (ssh and mosh
// with 100-300 ms of delay and jitter) have been measured to hold a key's bytes up to about 360 ms
// apart; 500 ms takes those with room to spare. Alt+[ and Alt+O send exactly a sequence's start and
// nothing after it, so they end their wait after this silence: still within half a second, well
// within a second. The assertion keeps it above 400 ms, for those links, and below 1 s, for Alt+[ and
// Alt+O.
inline constexpr std::chrono::milliseconds sequence_wait{500};
static_assert(sequence_wait >= std::chrono::milliseconds(400) && sequence_wait < std::chrono::seconds(1),
              "sequence_wait is outside 400-999 ms: too short for a slow link, or too long for Alt+[ and Alt+O");
static_assert(sequence_wait > escape_wait, "a begun sequence waits longer than a lone Escape");

// Returns the wait for the rest of the undecided bytes `held`: sequence_wait where they begin a control
// sequence (ESC [, ESC O, or either after ESC) or hold a character's UTF-8 bytes not yet whole (after
// an optional ESC: Alt with it), escape_wait otherwise. A byte that begins a character is never a key
// alone, so waiting long for the rest of it makes nothing slow that is whole; a byte that begins no
// character is decided at once.
std::chrono::milliseconds wait_after(std::span<const unsigned char> held) noexcept;

} // namespace keys
