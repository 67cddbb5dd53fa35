// The PC console's codes for its keys without a character: a prefix and a second code, as the console
// runtime's key read returns them, from the public BIOS and DOS keyboard tables.
//
// F1..F10, Shift+Tab and Ctrl+Tab have prefix 0; the grey cursor and editing keys have prefix 0xE0, and 0 with
// Alt, as the BIOS tables list them. F11 and F12 have prefix 0xE0, as the 32-bit Windows console runtime
// returns them (DOS tables give 0); their Shift, Ctrl and Alt forms keep it. The numeric keypad's keys
// with Num Lock off have prefix 0 and their grey twins' second codes; with Ctrl, prefix 0 and the codes
// of the BIOS tables' Ctrl column. A key that no table knows gets 0 and 0.
#include "internal.hpp"

#include <cstddef>
#include <iterator>

namespace keys::detail {
namespace {

struct CodePair {
    std::uint8_t prefix;
    std::uint8_t second;
};

// A key's codes plain and with Shift, Ctrl or Alt.
struct CodesByModifier {
    CodePair plain, shifted, control, alternate;
};

// One key's codes; the table has one row for each PcKey, in its order.
struct PcKeyRow {
    PcKey key;
    CodesByModifier codes;
};

// clang-format off
// Builds the row of F1..F10's key `k`, F(n + 1): prefix 0, and in each column the second code n past
// F1's.
constexpr PcKeyRow function_key(PcKey k, std::uint8_t n)
{
    return {k, {{function_prefix, std::uint8_t(0x3B + n)}, {function_prefix, std::uint8_t(0x54 + n)},
                {function_prefix, std::uint8_t(0x5E + n)}, {function_prefix, std::uint8_t(0x68 + n)}}};
}

// Builds the row of a grey cursor or editing key: prefix 0xE0, Shift changing nothing, Alt with
// prefix 0.
constexpr PcKeyRow grey_key(PcKey k, std::uint8_t plain, std::uint8_t control, std::uint8_t alternate)
{
    return {k, {{extended_prefix, plain}, {extended_prefix, plain}, {extended_prefix, control},
                {function_prefix, alternate}}};
}

// Builds the row of F11 or F12: prefix 0xE0 with every modifier.
constexpr PcKeyRow extended_key(PcKey k, std::uint8_t plain, std::uint8_t shifted, std::uint8_t control,
                                std::uint8_t alternate)
{
    return {k, {{extended_prefix, plain}, {extended_prefix, shifted}, {extended_prefix, control},
                {extended_prefix, alternate}}};
}

// Builds the row of Shift+Tab or Ctrl+Tab: prefix 0 and one second code, whatever the modifiers.
constexpr PcKeyRow tab_key(PcKey k, std::uint8_t second)
{
    const CodePair c{function_prefix, second};
    return {k, {c, c, c, c}};
}

constexpr PcKeyRow pc_key_rows[] = {
    // F1..F10: second codes from 0x3B, 0x54, 0x5E and 0x68 on (plain, Shift, Ctrl, Alt), prefix 0
    function_key(f1, 0), function_key(f2, 1), function_key(f3, 2), function_key(f4, 3),
    function_key(f5, 4), function_key(f6, 5), function_key(f7, 6), function_key(f8, 7),
    function_key(f9, 8), function_key(f10, 9),
    // key                plain  Shift  Ctrl  Alt
    extended_key(f11,     0x85,  0x87,  0x89, 0x8B),
    extended_key(f12,     0x86,  0x88,  0x8A, 0x8C),
    // key                plain and Shift  Ctrl  Alt
    grey_key(up,          0x48,            0x8D, 0x98),
    grey_key(down,        0x50,            0x91, 0xA0),
    grey_key(left,        0x4B,            0x73, 0x9B),
    grey_key(right,       0x4D,            0x74, 0x9D),
    grey_key(home,        0x47,            0x77, 0x97),
    grey_key(end,         0x4F,            0x75, 0x9F),
    grey_key(page_up,     0x49,            0x84, 0x99),
    grey_key(page_down,   0x51,            0x76, 0xA1),
    grey_key(insert,      0x52,            0x92, 0xA2),
    grey_key(del,         0x53,            0x93, 0xA3),
    // key                with any modifiers
    tab_key(back_tab,     0x0F),
    tab_key(ctrl_tab,     0x94),
};
// clang-format on

// Tells whether every PcKey has its row, at its own position, so that a key never reads another's codes.
constexpr bool every_key_in_its_row()
{
    if (std::size(pc_key_rows) != pc_key_count)
        return false;
    for (std::size_t k = 0; k < std::size(pc_key_rows); ++k)
        if (pc_key_rows[k].key != k)
            return false;
    return true;
}
static_assert(every_key_in_its_row(), "the two-code table needs a row for each PcKey, in order");

// The numeric keypad's keys with Ctrl, by the character each types with Num Lock on: prefix 0, and the
// second code of their grey twins where they have one.
struct KeypadCtrlCode {
    char character;
    std::uint8_t second;
};

// clang-format off
constexpr KeypadCtrlCode keypad_ctrl_codes[] = {
    // key  Ctrl
    {'0',   0x92}, // Insert
    {'1',   0x75}, // End
    {'2',   0x91}, // Down
    {'3',   0x76}, // PgDn
    {'4',   0x73}, // Left
    {'5',   0x8F},
    {'6',   0x74}, // Right
    {'7',   0x77}, // Home
    {'8',   0x8D}, // Up
    {'9',   0x84}, // PgUp
    {'.',   0x93}, // Delete
    {'+',   0x90},
    {'-',   0x8E},
    {'*',   0x96},
    {'/',   0x95},
};
// clang-format on

} // namespace

// Takes the codes of the strongest modifier: Alt wins over Ctrl, Ctrl over Shift; Meta counts as Alt.
Step two_code(PcKey k, unsigned mods, std::size_t used)
{
    const CodesByModifier& t = pc_key_rows[k].codes;
    const CodePair c = (mods & (alt | meta)) != 0 ? t.alternate
                       : (mods & ctrl) != 0       ? t.control
                       : (mods & shift) != 0      ? t.shifted
                                                  : t.plain;
    return {Kind::key, used, {c.prefix, c.second}};
}

// Gives prefix 0 and second code 0, which no key of the PC console has.
Step unknown_key(std::size_t used)
{
    return {Kind::key, used, {function_prefix, 0x00}};
}

Step keypad_key(char character, unsigned mods, std::size_t used)
{
    if ((mods & ctrl) != 0 && (mods & (alt | meta)) == 0)
        if (const KeypadCtrlCode* k = find_row(keypad_ctrl_codes, &KeypadCtrlCode::character, character))
            return {Kind::key, used, {function_prefix, k->second}};
    return key(character, used);
}

Step keypad_two_code(PcKey k, unsigned mods, std::size_t used)
{
    Step s = two_code(k, mods, used);
    s.key.code = function_prefix;
    return s;
}

} // namespace keys::detail
