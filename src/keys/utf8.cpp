// Characters: one UTF-8 character is one key, whatever its length. A byte that begins no character, and
// a character broken off or cut short, is one key of its own (U+FFFD), one maximal subpart at a time.
#include "internal.hpp"

namespace keys::detail {
namespace {

// What a lead byte says of its character: how many bytes it has (0 for a byte that begins none), the
// bits of its code that the lead holds, and the range of the first continuation byte, which rules out
// overlong forms, surrogates and anything above U+10FFFF.
struct Lead {
    std::size_t length = 0;
    char32_t code = 0;
    int low = 0x80;
    int high = 0xBF;
};

// Returns what the byte `lead` says of the character it begins.
Lead read_lead(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, lead & 0x1FU};
    if (lead >= 0xE0 && lead <= 0xEF)
        return {3, lead & 0x0FU, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF};
    if (lead >= 0xF0 && lead <= 0xF4)
        return {4, lead & 0x07U, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF};
    return {};
}

} // namespace

Utf8Character utf8_character(Bytes b, bool complete)
{
    if (b[0] < 0x80)
        return {key(b[0], 1), true};
    Lead lead = read_lead(b[0]);
    if (lead.length == 0)
        return {key(replacement, 1), false};

    char32_t code = lead.code;
    for (std::size_t k = 1; k < lead.length; ++k) {
        if (k == b.size())
            return {complete ? key(replacement, k) : more(), true};
        if (b[k] < lead.low || b[k] > lead.high)
            return {key(replacement, k), true};
        code = (code << 6) | (b[k] & 0x3FU);
        lead.low = 0x80;
        lead.high = 0xBF;
    }
    return {key(int(code), lead.length), true};
}

} // namespace keys::detail
