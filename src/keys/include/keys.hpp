// Decoding terminal input into key presses: characters, control keys, the escape sequences of function,
// cursor and editing keys in every common terminal's forms, and the input that is no key press (mouse
// reports, focus events, paste markers, replies to queries). Bytes in, one step out; nothing here
// touches a terminal.
#pragma once

#include <cstddef>
#include <span>

namespace keys {

inline constexpr int none = -1;              // no second code
inline constexpr int function_prefix = 0x00; // first code of function keys
inline constexpr int extended_prefix = 0xE0; // first code of the grey cursor and editing keys
inline constexpr int escape = 0x1B;
inline constexpr int replacement = 0xFFFD; // a byte, or bytes, that form no character

// The longest control sequence or terminal string kept whole; a longer one is dropped, a few bytes at a
// time, up to its end.
inline constexpr std::size_t max_sequence = 32;
// Bounds the bytes the decoder holds undecided: given this many it always decides, so a buffer of this
// size never fills while it asks for more. The most it ever asks to hold is max_sequence bytes: Alt's
// Escape before a sequence that one more byte would make too long to keep (ESC ESC [ 1 1 ...).
inline constexpr std::size_t max_pending = max_sequence + 1;

enum class Kind {
    key,       // a key press: `code`, and `second` for a two-code key
    need_more, // the bytes so far begin a key; wait for more
    skip,      // the bytes are no key (mouse, focus, paste markers, replies, releases): drop them
};

// A key press, as the PC console's key read gives it.
struct Key {
    int code = none;   // a character's code point, a control code, or a two-code key's prefix
    int second = none; // a two-code key's second code; none for every other key

    friend bool operator==(const Key&, const Key&) = default;
};

struct Step {
    Kind kind = Kind::need_more;
    std::size_t used = 0; // bytes consumed from the front; 0 for need_more
    Key key{};            // for Kind::key

    friend bool operator==(const Step&, const Step&) = default;
};

namespace detail {

// What the decoder is dropping, up to its end: a sequence or a string too long to keep.
struct Drop {
    enum class What : unsigned char { nothing, sequence, string };
    What what = What::nothing;
    bool bel_ends = false;        // a string that BEL ends as well as ESC \ (OSC)
    unsigned char introducer = 0; // a string's second byte: what it counts as when cut short
};

} // namespace detail

// Turns a stream of terminal bytes into key presses, one step at a time. Its only state is what it is
// dropping of a sequence or string too long to keep.
class Decoder {
public:
    // Decodes the front of `bytes`. `complete` says that nothing more will follow them in time, so a
    // sequence or character cut short counts as one key press. Never returns need_more when `complete`
    // and `bytes` is not empty, nor for max_pending bytes or more.
    Step next(std::span<const unsigned char> bytes, bool complete) noexcept;

private:
    detail::Drop drop_;
};

} // namespace keys
