// Decoding terminal input into key presses: characters, control keys, and the escape sequences of
// function, cursor and editing keys. Bytes in, one step out; nothing here touches a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace keys {

inline constexpr int none = -1;                 // no second code
inline constexpr int function_prefix = 0x00;    // first code of function keys
inline constexpr int extended_prefix = 0xE0;    // first code of the grey cursor and editing keys
inline constexpr int escape = 0x1B;
inline constexpr int replacement = 0xFFFD;      // a byte, or bytes, that form no character

// The longest control sequence kept whole; a longer one is skipped, byte by byte, up to its end.
inline constexpr std::size_t max_sequence = 32;
// The most bytes the decoder ever asks to hold before it decides.
inline constexpr std::size_t max_pending = max_sequence + 2;

enum class Kind {
    key,        // a key press: `code`, and `second` for a two-code key
    need_more,  // the bytes so far begin a key; wait for more
    skip,       // the bytes are no key (mouse, focus, paste markers, unknown sequences): drop them
};

struct Step {
    Kind kind = Kind::need_more;
    std::size_t used = 0;  // bytes consumed from the front; 0 for need_more
    int code = none;       // a character's code point, a control code, or a two-code key's prefix
    int second = none;     // a two-code key's second code

    friend bool operator==(const Step&, const Step&) = default;
};

// Turns a stream of terminal bytes into key presses, one step at a time. Holds one piece of state: whether
// it is inside a control sequence too long to keep, whose bytes it drops until the sequence ends.
class Decoder {
public:
    // Decodes the front of `bytes`. `complete` says that nothing more will follow them in time, so a
    // sequence or character cut short counts as one key press. Never returns need_more when `complete`
    // and `bytes` is not empty, and never asks to hold more than max_pending bytes.
    Step next(std::span<const unsigned char> bytes, bool complete) noexcept;

private:
    Step csi(std::span<const unsigned char> bytes, bool complete, unsigned extra_mods);
    Step meta(std::span<const unsigned char> bytes, bool complete);
    Step escape_sequence(std::span<const unsigned char> bytes, bool complete);
    std::optional<Step> long_sequence(std::span<const unsigned char> bytes, bool complete);

    bool in_long_sequence_ = false;
};

} // namespace keys
