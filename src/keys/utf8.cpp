// Characters: one UTF-8 character is one key, whatever its length. A byte that begins no character, and
// a character broken off or cut short, is one key of its own (U+FFFD), one maximal subpart at a time.
#include "internal.hpp"

namespace keys::detail {

Utf8Character utf8_character(Bytes b, bool complete)
{
    const unsigned char lead = b[0];
    if (lead < 0x80)
        return {key(lead, 1), true};

    // The lead byte gives the length and the range of the first continuation byte (no overlong
    // forms, no surrogates, nothing above U+10FFFF).
    std::size_t length = 0;
    char32_t code = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {key(replacement, 1), false};
    }

    for (std::size_t k = 1; k < length; ++k) {
        if (k == b.size())
            return {complete ? key(replacement, k) : more(), true};
        if (b[k] < low || b[k] > high)
            return {key(replacement, k), true};
        code = (code << 6) | (b[k] & 0x3FU);
        low = 0x80;
        high = 0xBF;
    }
    return {key(int(code), length), true};
}

} // namespace keys::detail
