// What terminals send for the keys without a character, as data: one table for every terminal, since
// the program reads no TERM. Where two terminals give one sequence different meanings, the row says
// which meaning is taken; either way it is one two-code key.
//
// Sources: xterm's "Control Sequences" (ctlseqs) and its PC-style function keys; the Linux console's
// console_codes(4) and its default keymap; rxvt-unicode's key table (urxvt(7)); st's key table for the
// keypad not in application mode; kitty's keyboard protocol (its functional key codes).
#include "keys/internal.hpp"

#include <algorithm>
#include <iterator>

namespace keys::detail {
namespace {

// ESC [ final or ESC [ 1 ; m final (xterm, VTE, kitty, alacritty, the Linux console), and the forms
// that name a key by their final and first number alone. An empty first number counts as 1.
constexpr ByFinal csi_finals[] = {
    // final number key        mods
    {'A',   1,     up,         0},
    {'B',   1,     down,       0},
    {'C',   1,     right,      0},
    {'D',   1,     left,       0},
    {'H',   1,     home,       0},
    {'F',   1,     end,        0},
    {'Z',   1,     back_tab,   0},
    // F1..F4 in xterm's older form. ESC [ P is also st's Delete: as F1 it is one two-code key anyway.
    {'P',   1,     f1,         0},
    {'Q',   1,     f2,         0},
    {'R',   1,     f3,         0},
    {'S',   1,     f4,         0},
    // rxvt: Shift with the arrows.
    {'a',   1,     up,         shift},
    {'b',   1,     down,       shift},
    {'c',   1,     right,      shift},
    {'d',   1,     left,       shift},
    // Keypad 5 with Num Lock off (xterm ESC [ E, the Linux console ESC [ G): no key press.
    {'E',   1,     keypad_5,   0},
    {'G',   1,     keypad_5,   0},
    // st with the keypad not in application mode. ESC [ M alone is its Ctrl+Delete (see csi()).
    {'h',   4,     insert,     0},
    {'L',   1,     insert,     ctrl},
    {'J',   2,     home,       shift},
    {'K',   1,     end,        shift},
    {'J',   1,     end,        ctrl},
    {'K',   2,     del,        shift},
};

// ESC O final, ESC O m final, or ESC O 1 ; m final (application mode; rxvt: Ctrl with the arrows).
// The number is not part of the name: always 1.
constexpr ByFinal ss3_finals[] = {
    // final number key        mods
    {'A',   1,     up,         0},
    {'B',   1,     down,       0},
    {'C',   1,     right,      0},
    {'D',   1,     left,       0},
    {'H',   1,     home,       0},
    {'F',   1,     end,        0},
    {'P',   1,     f1,         0},
    {'Q',   1,     f2,         0},
    {'R',   1,     f3,         0},
    {'S',   1,     f4,         0},
    {'E',   1,     keypad_5,   0},
    {'a',   1,     up,         ctrl},
    {'b',   1,     down,       ctrl},
    {'c',   1,     right,      ctrl},
    {'d',   1,     left,       ctrl},
};

// The Linux console's F1..F5, ESC [ [ final.
constexpr ByFinal linux_finals[] = {
    // final number key        mods
    {'A',   1,     f1,         0},
    {'B',   1,     f2,         0},
    {'C',   1,     f3,         0},
    {'D',   1,     f4,         0},
    {'E',   1,     f5,         0},
};

// ESC [ n ~ (or ; m ~). 25..34 are rxvt's F13..F20, its Shift+F3..F10, taken as those: on the Linux
// console the same numbers are Shift+F1..F8. 29 is also the Menu key of xterm and kitty. rxvt's Shift+F1
// and Shift+F2 are 23 and 24, which every other terminal sends for F11 and F12: they stay F11 and F12.
constexpr ByNumber tilde_numbers[] = {
    // number key        mods
    {1,      home,       0},
    {2,      insert,     0},
    {3,      del,        0},
    {4,      end,        0},
    {5,      page_up,    0},
    {6,      page_down,  0},
    {7,      home,       0},
    {8,      end,        0},
    {11,     f1,         0},
    {12,     f2,         0},
    {13,     f3,         0},
    {14,     f4,         0},
    {15,     f5,         0},
    {17,     f6,         0},
    {18,     f7,         0},
    {19,     f8,         0},
    {20,     f9,         0},
    {21,     f10,        0},
    {23,     f11,        0},
    {24,     f12,        0},
    {25,     f3,         shift},
    {26,     f4,         shift},
    {28,     f5,         shift},
    {29,     f6,         shift},
    {31,     f7,         shift},
    {32,     f8,         shift},
    {33,     f9,         shift},
    {34,     f10,        shift},
};

// The keypad in application mode, ESC O final: the characters its keys stand for.
struct KeypadChar {
    char final;
    char character;
};

constexpr KeypadChar keypad_chars[] = {
    // final, character
    {'M', '\r'}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},
    {'p', '0'},  {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'},
    {'x', '8'},  {'y', '9'},
};

// kitty's keypad codes, 57399 (KP_0) to 57427 (KP_BEGIN), in order. The rest of its private-use codes
// (Caps Lock, Num Lock and the other locks, Print Screen, Pause, Menu, F13..F35, the media keys, the
// modifier keys alone) have no code on the PC console: no key press.
constexpr std::uint32_t kitty_keypad_first = 57399;
constexpr PrivateKey kitty_keypad[] = {
    // KP_0 .. KP_9, KP_DECIMAL, KP_DIVIDE, KP_MULTIPLY, KP_SUBTRACT, KP_ADD, KP_ENTER, KP_EQUAL,
    // KP_SEPARATOR: characters
    {.character = '0'}, {.character = '1'}, {.character = '2'}, {.character = '3'}, {.character = '4'},
    {.character = '5'}, {.character = '6'}, {.character = '7'}, {.character = '8'}, {.character = '9'},
    {.character = '.'}, {.character = '/'}, {.character = '*'}, {.character = '-'}, {.character = '+'},
    {.character = '\r'}, {.character = '='}, {.character = ','},
    // KP_LEFT .. KP_DELETE: the numeric keypad's two-code keys; KP_BEGIN: keypad 5, no key press
    {.two_code = true, .key = left},      {.two_code = true, .key = right},
    {.two_code = true, .key = up},        {.two_code = true, .key = down},
    {.two_code = true, .key = page_up},   {.two_code = true, .key = page_down},
    {.two_code = true, .key = home},      {.two_code = true, .key = end},
    {.two_code = true, .key = insert},    {.two_code = true, .key = del},
    {.two_code = true, .key = keypad_5},
};

// The row of `table` for which `match` holds, or null.
template <class Row, std::size_t N, class Match>
const Row* find(const Row (&table)[N], Match match)
{
    const Row* it = std::find_if(std::begin(table), std::end(table), match);
    return it == std::end(table) ? nullptr : it;
}

} // namespace

const ByFinal* csi_final(char final, int number)
{
    return find(csi_finals, [&](const ByFinal& r) { return r.final == final && r.number == number; });
}

const ByFinal* ss3_final(char final)
{
    return find(ss3_finals, [&](const ByFinal& r) { return r.final == final; });
}

const ByFinal* linux_final(char final)
{
    return find(linux_finals, [&](const ByFinal& r) { return r.final == final; });
}

const ByNumber* tilde_number(int number)
{
    return find(tilde_numbers, [&](const ByNumber& r) { return r.number == number; });
}

int keypad_character(char final)
{
    const KeypadChar* c = find(keypad_chars, [&](const KeypadChar& r) { return r.final == final; });
    return c != nullptr ? c->character : none;
}

PrivateKey private_use_key(std::uint32_t code)
{
    if (code < kitty_keypad_first || code - kitty_keypad_first >= std::size(kitty_keypad))
        return {};
    return kitty_keypad[code - kitty_keypad_first];
}

} // namespace keys::detail
