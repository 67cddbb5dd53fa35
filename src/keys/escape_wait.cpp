// Which of the two waits the bytes held call for: a begun sequence and a begun character take the long
// one, the character by the decoder's own reading of UTF-8.
#include "escape_wait.hpp"

#include "internal.hpp"

namespace keys {

std::chrono::milliseconds wait_after(std::span<const unsigned char> held) noexcept
{
    // ESC [ or ESC O, also after Alt's Escape (rxvt's ESC ESC [).
    const std::size_t sequence_at = held.size() > 2 && held[0] == escape && held[1] == escape ? 1 : 0;
    const bool sequence_begun = held.size() > sequence_at + 1 && held[sequence_at] == escape &&
                                (held[sequence_at + 1] == '[' || held[sequence_at + 1] == 'O');
    // A character's UTF-8 bytes not yet whole, alone or after Alt's Escape: the bytes for which the
    // decoder asks for the rest of a character.
    const std::size_t character_at = !held.empty() && held[0] == escape ? 1 : 0;
    const bool character_begun = held.size() > character_at &&
                                 detail::utf8_character(held.subspan(character_at), false).step.kind == Kind::need_more;
    return sequence_begun || character_begun ? sequence_wait : escape_wait;
}

} // namespace keys
