// What the decoder's parts share: the steps they return, the modifier bits, the PC console's two-code
// keys, the tables of what terminals send, and the parsers of each kind of input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <variant>

#include "keys.hpp"

namespace keys::detail {

using Bytes = std::span<const unsigned char>;

// Each makes the step that a parser returns: key() the key press `code` read from `used` bytes, skip()
// `used` bytes that are no key, more() a call for more bytes.
inline Step key(int code, std::size_t used)
{
    return {Kind::key, used, {code, none}};
}
inline Step skip(std::size_t used)
{
    return {Kind::skip, used, {}};
}
inline Step more()
{
    return {};
}

inline constexpr unsigned char bel = 0x07;

// Each tells whether `b` is a control sequence's parameter, intermediate or final byte, by ECMA-48's
// rule.
inline bool is_parameter(unsigned char b)
{
    return b >= 0x30 && b <= 0x3F;
}
inline bool is_intermediate(unsigned char b)
{
    return b >= 0x20 && b <= 0x2F;
}
inline bool is_final(unsigned char b)
{
    return b >= 0x40 && b <= 0x7E;
}

// Modifier bits, as terminals send them in a parameter whose value is 1 + the bits. The eighth is
// xterm's Meta (kitty's Super); the lock bits above it change no key.
inline constexpr unsigned shift = 1;
inline constexpr unsigned alt = 2;
inline constexpr unsigned ctrl = 4;
inline constexpr unsigned meta = 8;

// Returns the modifier bits that a parameter's `value` sends, the lock bits dropped.
inline unsigned modifier_bits(long value)
{
    return value > 1 ? unsigned(value - 1) & (shift | alt | ctrl | meta) : 0;
}

// --- Looking up a row of a table: every table here is read so ----------------------------------------

// Returns the first row of `table` for which `match` holds, or null.
template <class Row, std::size_t N, class Match>
constexpr const Row* find_row(const Row (&table)[N], Match match)
{
    const Row* row = std::find_if(std::begin(table), std::end(table), match);
    return row == std::end(table) ? nullptr : row;
}

// Returns the first row of `table` whose `column` holds `value`, or null.
template <class Row, std::size_t N, class Column, class Value>
constexpr const Row* find_row(const Row (&table)[N], Column Row::*column, const Value& value)
{
    return find_row(table, [&](const Row& row) { return row.*column == value; });
}

// Returns the `column` of a row found, or null where none was.
template <class Row, class Column>
constexpr const Column* column_of(const Row* row, Column Row::*column)
{
    return row != nullptr ? &(row->*column) : nullptr;
}

// --- The PC console's two-code keys (pc_codes.cpp) ---------------------------------------------------

// clang-format off
enum PcKey : std::uint8_t {
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    up, down, left, right, home, end, page_up, page_down, insert, del,
    back_tab, // Shift+Tab
    ctrl_tab, // Ctrl+Tab: Tab itself is a character, and only this form has codes
    pc_key_count,
};
// clang-format on

// Returns the key `k` with modifiers `mods`, read from `used` bytes.
Step two_code(PcKey k, unsigned mods, std::size_t used);
// Returns a key that no table knows, read from `used` bytes, as two codes all the same, so that it ends
// the wait it was pressed for (and the next), as any key without a character does.
Step unknown_key(std::size_t used);
// Returns the numeric keypad's key with Num Lock off whose grey twin is `k`, as two_code() gives the
// twin but with prefix 0 where the twin has 0xE0.
Step keypad_two_code(PcKey k, unsigned mods, std::size_t used);
// Returns the numeric keypad's key that types `character`: with Ctrl its two-code key where it has one,
// and otherwise, Alt winning over Ctrl, the character.
Step keypad_key(char character, unsigned mods, std::size_t used);

// --- What terminals send (terminal_tables.cpp) ------------------------------------------------------

// What a row of a table means: each kind of meaning is a type of its own, holding only what that kind
// needs, so that no row carries a key it does not mean.
struct NoKey {}; // a report, or a key that the PC console has no code for (keypad 5 with Num Lock off)
struct KeyMods { // the PC console's key `key`, with the modifier bits `mods` and the sequence's own
    PcKey key;
    std::uint8_t mods = 0;
};
struct CharacterKey { // the key that types `character`, whatever the modifiers
    char character;
};
struct KeypadKey { // the numeric keypad's key that types `character` (keypad_key())
    char character;
};
struct NumLockOffKey { // the numeric keypad's key with Num Lock off whose grey twin is `key`
    PcKey key;
};

// A key that kitty's protocol reports by a control code, and what it means plain, with Ctrl, and with
// Shift (Ctrl winning): the codes that the legacy encoding sends for it, a character or a PC key.
using ControlCodeMeaning = std::variant<CharacterKey, KeyMods>;
struct ControlCodeKey {
    std::uint8_t code;
    ControlCodeMeaning plain, control, shifted;
};
// Returns the row of the key that kitty's protocol reports by the control code `code`, or null.
const ControlCodeKey* control_code_key(long code);

// What a sequence means, as a row of a table gives it. A row that means a key reported by its control
// code points at that key's row.
using Meaning = std::variant<NoKey, KeyMods, CharacterKey, KeypadKey, const ControlCodeKey*>;

// Which forms of ESC [ [n] [; m] final a row of the CSI table stands for.
enum class Form : std::uint8_t {
    any,      // with or without a number and a modifier field (an empty number counts as 1)
    bare,     // ESC [ final alone
    modified, // with a modifier field, ESC [ n ; m final
};

// Returns what ESC [ [n] [; m] final means, with `fields` parameter fields (0 to 2) and `number` the
// first (1 if empty), or null where no row of the CSI table has it.
const Meaning* csi_final(char final, long number, std::size_t fields);
// A CSI row's number that stands for every number.
inline constexpr std::uint8_t any_number = 0xFF;

// Each returns what its table's row for the sequence says, or null where the table has none: ESC O [m]
// final, ESC [ [ final, and the number of ESC [ n [; m] ~ and of rxvt's forms with ^ @ $.
const Meaning* ss3_final(char final);
const PcKey* linux_final(char final);
const KeyMods* tilde_number(long number);

// The finals of ESC [ n final: `mods` are the modifier bits each implies; only some take a modifier
// field after the number.
struct TildeFinal {
    char final;
    std::uint8_t mods;
    bool modifier_field;
};
// Returns the row of the final `final` after a key's number, or null.
const TildeFinal* tilde_final(char final);

// Returns the character that the keypad's ESC O final types in application mode, or null.
const char* application_keypad_character(char final);

// A key of kitty's private-use range: a keypad character, a keypad two-code key, or no key press.
using KittyKeypadKey = std::variant<NoKey, CharacterKey, NumLockOffKey>;
// Returns what the code `code` of kitty's private-use range means.
KittyKeypadKey kitty_keypad_key(std::uint32_t code);
inline constexpr std::uint32_t private_use_first = 0xE000;
inline constexpr std::uint32_t private_use_last = 0xF8FF;

// --- The parsers --------------------------------------------------------------------------------------

// Decodes one UTF-8 character at the front of `b` (utf8.cpp). `begun` is false for a byte that begins no
// character (a continuation byte, or one that UTF-8 never uses); a character broken off by another byte
// or cut short was begun.
struct Utf8Character {
    Step step;
    bool begun;
};
Utf8Character utf8_character(Bytes b, bool complete);

// Each decodes its control sequence at the front of `b`, ESC [ ... or ESC O ... (sequences.cpp);
// `escape_mods` are the modifiers of an Escape before it (rxvt's Alt). A sequence too long to keep
// starts `drop`.
Step csi(Bytes b, bool complete, unsigned escape_mods, Drop& drop);
Step ss3(Bytes b, bool complete, unsigned escape_mods);
// Drops the bytes of a sequence too long to keep, up to its final byte. Returns nothing when the
// sequence ended just before `b`, which is then decoded afresh.
std::optional<Step> dropped_sequence(Bytes b, bool complete, Drop& drop);

// Tells whether the byte `b` after an Escape begins a terminal's string: ESC ], ESC P, ESC _, ESC ^ or
// ESC X (strings.cpp).
bool is_string_introducer(unsigned char b);
// Reads the terminal's string at the front of `b` to its end and drops it. One too long to keep starts
// `drop`.
Step terminal_string(Bytes b, bool complete, Drop& drop);
// Drops the bytes of a string too long to keep, up to its end. Returns nothing when the string ended
// just before `b`, which is then decoded afresh.
std::optional<Step> dropped_string(Bytes b, bool complete, Drop& drop);

} // namespace keys::detail
