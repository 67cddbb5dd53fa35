// What terminals send for the keys without a character, and the reports sent in the same shape, as
// data: one table for every terminal, since the program reads no TERM. Where two terminals give one
// sequence different meanings, the commoner terminal's is the row's, and the other is named beside it.
//
// Sources: xterm's "Control Sequences" (ctlseqs) and its PC-style function keys; the Linux console's
// console_codes(4) and its default keymap; rxvt-unicode's key table (urxvt(7)); st's key table for the
// keypad not in application mode; kitty's keyboard protocol (its functional key codes); PuTTY's manual
// (its SCO and VT100+ function keys); mintty's key codes; terminfo's scoansi, cons25 and linux.
#include "internal.hpp"

#include <iterator>

namespace keys::detail {
namespace {

// Each writes a row's meaning short: a PC key with its modifiers, a character, a keypad key, a key
// with Num Lock off; report and no_key are the rows that mean no key press.
constexpr KeyMods pc_key(PcKey k, unsigned mods = 0)
{
    return {k, std::uint8_t(mods)};
}
constexpr CharacterKey character(char c)
{
    return {c};
}
constexpr KeypadKey keypad(char c)
{
    return {c};
}
constexpr NumLockOffKey num_lock_off(PcKey k)
{
    return {k};
}
constexpr NoKey report{};
constexpr NoKey no_key{};

// clang-format off
// The keys that kitty's protocol reports by their control code and that the legacy encoding sends as
// more than that code: Ctrl+Enter a line feed, Ctrl+Backspace a backspace, and Tab's two-code keys
// (Ctrl winning over Shift). Escape, with any modifier, is its code, as every other character.
constexpr ControlCodeKey control_code_keys[] = {
    // code  plain              with Ctrl          with Shift
    {'\r',   character('\r'),   character('\n'),   character('\r')},
    {'\t',   character('\t'),   pc_key(ctrl_tab),  pc_key(back_tab)},
    {0x7F,   character(0x7F),   character(0x08),   character(0x7F)},
};
// Tab's row, for the CSI rows that report Tab with a modifier (mintty's Ctrl+Tab). Without one, the
// assertion reads through null, and does not compile.
constexpr const ControlCodeKey* tab = find_row(control_code_keys, &ControlCodeKey::code, std::uint8_t{'\t'});
static_assert(tab->code == '\t', "the control-code table needs a row for Tab");

// ESC [ final, ESC [ n final and ESC [ n ; m final: the keys that terminals name by a final byte and a
// first number (an empty one counts as 1), and the reports in the same shape. A sequence takes the
// first row that fits it. Where one sequence means two keys, the commoner terminal's meaning is the
// row's and the other is named beside it.
struct CsiFinal {
    char final;
    std::uint8_t number; // or any_number
    Form form;
    Meaning means;
};

constexpr Form any = Form::any;
constexpr Form bare = Form::bare;
constexpr Form modified = Form::modified;

constexpr CsiFinal csi_finals[] = {
    // final number      form      means
    // xterm, VTE, kitty, alacritty, the Linux console.
    {'A',   1,           any,      pc_key(up)},
    {'B',   1,           any,      pc_key(down)},
    {'C',   1,           any,      pc_key(right)},
    {'D',   1,           any,      pc_key(left)},
    {'H',   1,           any,      pc_key(home)},
    {'F',   1,           any,      pc_key(end)},
    {'Z',   1,           any,      pc_key(back_tab)},         // SCO: Shift+F2
    // F1..F4 in xterm's older form. ESC [ P is also st's Delete and the Linux kernel's own keymap's
    // Pause; ESC [ P .. S are SCO's F4..F7.
    {'P',   1,           any,      pc_key(f1)},
    {'Q',   1,           any,      pc_key(f2)},
    {'R',   1,           any,      pc_key(f3)},
    {'S',   1,           any,      pc_key(f4)},
    // rxvt: Shift with the arrows (SCO: Shift+F3..F6).
    {'a',   1,           any,      pc_key(up, shift)},
    {'b',   1,           any,      pc_key(down, shift)},
    {'c',   1,           any,      pc_key(right, shift)},
    {'d',   1,           any,      pc_key(left, shift)},
    // Keypad 5 with Num Lock off (xterm ESC [ E, the Linux console ESC [ G): the PC console has no
    // code for it, so it is no key press. SCO: PgDn.
    {'E',   1,           any,      no_key},
    {'G',   1,           any,      no_key},
    // st with the keypad not in application mode. ESC [ L is also SCO's Insert, ESC [ M SCO's F1;
    // ESC [ M with three more bytes is a mouse report (see csi()).
    {'h',   4,           any,      pc_key(insert)},
    {'L',   1,           any,      pc_key(insert, ctrl)},
    {'M',   1,           bare,     pc_key(del, ctrl)},
    {'J',   2,           any,      pc_key(home, shift)},
    {'K',   1,           any,      pc_key(end, shift)},
    {'J',   1,           any,      pc_key(end, ctrl)},
    {'K',   2,           any,      pc_key(del, shift)},
    // Focus reports (SCO: PgUp and F3); with a modifier, mintty's Tab (Ctrl+Tab, Ctrl+Shift+Tab).
    {'I',   1,           bare,     report},
    {'O',   1,           bare,     report},
    {'I',   1,           modified, tab},
    // SCO's function keys, which it sends without parameters: F1..F12 ESC [ M .. X, with Shift
    // ESC [ Y .. j, with Ctrl ESC [ k .. v, with Ctrl+Shift ESC [ w .. {. The finals that mean
    // another key above are not repeated here.
    {'N',   1,           bare,     pc_key(f2)},
    {'T',   1,           bare,     pc_key(f8)},
    {'U',   1,           bare,     pc_key(f9)},
    {'V',   1,           bare,     pc_key(f10)},
    {'W',   1,           bare,     pc_key(f11)},
    {'X',   1,           bare,     pc_key(f12)},
    {'Y',   1,           bare,     pc_key(f1, shift)},
    {'e',   1,           bare,     pc_key(f7, shift)},
    {'f',   1,           bare,     pc_key(f8, shift)},
    {'g',   1,           bare,     pc_key(f9, shift)},
    {'h',   1,           bare,     pc_key(f10, shift)},
    {'i',   1,           bare,     pc_key(f11, shift)},
    {'j',   1,           bare,     pc_key(f12, shift)},
    {'k',   1,           bare,     pc_key(f1, ctrl)},
    {'l',   1,           bare,     pc_key(f2, ctrl)},
    {'m',   1,           bare,     pc_key(f3, ctrl)},
    {'n',   1,           bare,     pc_key(f4, ctrl)},
    {'o',   1,           bare,     pc_key(f5, ctrl)},
    {'p',   1,           bare,     pc_key(f6, ctrl)},
    {'q',   1,           bare,     pc_key(f7, ctrl)},
    {'r',   1,           bare,     pc_key(f8, ctrl)},
    {'s',   1,           bare,     pc_key(f9, ctrl)},
    {'t',   1,           bare,     pc_key(f10, ctrl)},
    {'u',   1,           bare,     pc_key(f11, ctrl)},
    {'v',   1,           bare,     pc_key(f12, ctrl)},
    {'w',   1,           bare,     pc_key(f1, ctrl | shift)},
    {'x',   1,           bare,     pc_key(f2, ctrl | shift)},
    {'y',   1,           bare,     pc_key(f3, ctrl | shift)},
    {'z',   1,           bare,     pc_key(f4, ctrl | shift)},
    {'@',   1,           bare,     pc_key(f5, ctrl | shift)},
    {'[',   1,           bare,     pc_key(f6, ctrl | shift)}, // unless the Linux console's F1..F5 (csi())
    {'\\',  1,           bare,     pc_key(f7, ctrl | shift)},
    {']',   1,           bare,     pc_key(f8, ctrl | shift)},
    {'^',   1,           bare,     pc_key(f9, ctrl | shift)},
    {'_',   1,           bare,     pc_key(f10, ctrl | shift)},
    {'`',   1,           bare,     pc_key(f11, ctrl | shift)},
    {'{',   1,           bare,     pc_key(f12, ctrl | shift)},
    // mintty: the keypad's keys with a modifier, ESC [ 1 ; m and the application keypad's final.
    {'j',   1,           modified, keypad('*')},
    {'k',   1,           modified, keypad('+')},
    {'l',   1,           modified, keypad(',')},
    {'m',   1,           modified, keypad('-')},
    {'n',   1,           modified, keypad('.')},
    {'o',   1,           modified, keypad('/')},
    {'p',   1,           modified, keypad('0')},
    {'q',   1,           modified, keypad('1')},
    {'r',   1,           modified, keypad('2')},
    {'s',   1,           modified, keypad('3')},
    {'t',   1,           modified, keypad('4')},
    {'u',   1,           modified, keypad('5')},              // kitty sends no key of code 1
    {'v',   1,           modified, keypad('6')},
    {'w',   1,           modified, keypad('7')},
    {'x',   1,           modified, keypad('8')},
    {'y',   1,           modified, keypad('9')},
    // Reports in a key's shape: the cursor's position ESC [ row ; column R (at row 1, F3 above wins),
    // the terminal's status ESC [ 0 n or 3 n, window reports ESC [ 1 t or 2 t (the others have three
    // fields), the paste markers ESC [ 200 ~ and 201 ~.
    {'R',   any_number,  any,      report},
    {'n',   0,           any,      report},
    {'n',   3,           any,      report},
    {'t',   any_number,  any,      report},
    {'~',   200,         any,      report},
    {'~',   201,         any,      report},
};

// ESC O final, ESC O m final, or ESC O 1 ; m final (application mode; rxvt: Ctrl with the arrows;
// PuTTY's VT100+ mode: F5..F12, but for F9's ESC O X, the keypad's =).
struct Ss3Final {
    char final;
    Meaning means;
};

constexpr Ss3Final ss3_finals[] = {
    // final means
    {'A',   pc_key(up)},
    {'B',   pc_key(down)},
    {'C',   pc_key(right)},
    {'D',   pc_key(left)},
    {'H',   pc_key(home)},
    {'F',   pc_key(end)},
    {'P',   pc_key(f1)},
    {'Q',   pc_key(f2)},
    {'R',   pc_key(f3)},
    {'S',   pc_key(f4)},
    {'T',   pc_key(f5)},
    {'U',   pc_key(f6)},
    {'V',   pc_key(f7)},
    {'W',   pc_key(f8)},
    {'Y',   pc_key(f10)},
    {'Z',   pc_key(f11)},
    {'[',   pc_key(f12)},
    {'E',   no_key}, // keypad 5 with Num Lock off, as in ESC [ E
    {'a',   pc_key(up, ctrl)},
    {'b',   pc_key(down, ctrl)},
    {'c',   pc_key(right, ctrl)},
    {'d',   pc_key(left, ctrl)},
};

// The Linux console's F1..F5, ESC [ [ final.
struct LinuxFinal {
    char final;
    PcKey key;
};

constexpr LinuxFinal linux_finals[] = {
    {'A', f1}, {'B', f2}, {'C', f3}, {'D', f4}, {'E', f5},
};

// ESC [ n ~ (or ; m ~). 25..34 are rxvt's F13..F20, its Shift+F3..F10, taken as those: on the Linux
// console the same numbers are Shift+F1..F8. 29 is also the Menu key of xterm and kitty. rxvt's Shift+F1
// and Shift+F2 are 23 and 24, which every other terminal sends for F11 and F12: they stay F11 and F12.
struct TildeNumber {
    std::uint8_t number;
    KeyMods key;
};

constexpr TildeNumber tilde_numbers[] = {
    // number key and mods
    {1,      {home, 0}},
    {2,      {insert, 0}},
    {3,      {del, 0}},
    {4,      {end, 0}},
    {5,      {page_up, 0}},
    {6,      {page_down, 0}},
    {7,      {home, 0}},
    {8,      {end, 0}},
    {11,     {f1, 0}},
    {12,     {f2, 0}},
    {13,     {f3, 0}},
    {14,     {f4, 0}},
    {15,     {f5, 0}},
    {17,     {f6, 0}},
    {18,     {f7, 0}},
    {19,     {f8, 0}},
    {20,     {f9, 0}},
    {21,     {f10, 0}},
    {23,     {f11, 0}},
    {24,     {f12, 0}},
    {25,     {f3, shift}},
    {26,     {f4, shift}},
    {28,     {f5, shift}},
    {29,     {f6, shift}},
    {31,     {f7, shift}},
    {32,     {f8, shift}},
    {33,     {f9, shift}},
    {34,     {f10, shift}},
};

// The finals after a key's number: xterm's ~, which a modifier field may precede, and rxvt's Shift,
// Ctrl and Ctrl+Shift forms, which have none.
constexpr TildeFinal tilde_finals[] = {
    // final mods          modifier field
    {'~',   0,             true},
    {'$',   shift,         false},
    {'^',   ctrl,          false},
    {'@',   ctrl | shift,  false},
};

// The keypad in application mode, ESC O final: the characters its keys stand for. ESC O w is also
// PuTTY's End in its rxvt Home and End mode, ESC O X its F9 in VT100+ mode.
struct KeypadFinal {
    char final;
    char character;
};

constexpr KeypadFinal keypad_finals[] = {
    // final, character
    {'M', '\r'}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},
    {'p', '0'},  {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'},
    {'x', '8'},  {'y', '9'},
};

// kitty's keypad codes, 57399 (KP_0) to 57427 (KP_BEGIN), in order. The rest of its private-use codes
// (Caps Lock, Num Lock and the other locks, Print Screen, Pause, Menu, F13..F35, the media keys, the
// modifier keys alone) have no code on the PC console: no key press.
constexpr std::uint32_t kitty_keypad_first = 57399;
constexpr KittyKeypadKey kitty_keypad[] = {
    // KP_0 .. KP_9, KP_DECIMAL, KP_DIVIDE, KP_MULTIPLY, KP_SUBTRACT, KP_ADD, KP_ENTER, KP_EQUAL,
    // KP_SEPARATOR: characters
    character('0'),  character('1'), character('2'), character('3'), character('4'),
    character('5'),  character('6'), character('7'), character('8'), character('9'),
    character('.'),  character('/'), character('*'), character('-'), character('+'),
    character('\r'), character('='), character(','),
    // KP_LEFT .. KP_DELETE: the numeric keypad's two-code keys
    num_lock_off(left),    num_lock_off(right),
    num_lock_off(up),      num_lock_off(down),
    num_lock_off(page_up), num_lock_off(page_down),
    num_lock_off(home),    num_lock_off(end),
    num_lock_off(insert),  num_lock_off(del),
    // KP_BEGIN: keypad 5 with Num Lock off, no key press
    no_key,
};
// clang-format on

// Tells whether a row's form stands for a sequence with `fields` parameter fields.
constexpr bool form_fits(Form form, std::size_t fields)
{
    return form == any || (form == bare && fields == 0) || (form == modified && fields == 2);
}

} // namespace

const Meaning* csi_final(char final, long number, std::size_t fields)
{
    const auto fits = [&](const CsiFinal& row) {
        return row.final == final && (row.number == any_number || row.number == number) && form_fits(row.form, fields);
    };
    return column_of(find_row(csi_finals, fits), &CsiFinal::means);
}

const Meaning* ss3_final(char final)
{
    return column_of(find_row(ss3_finals, &Ss3Final::final, final), &Ss3Final::means);
}

const PcKey* linux_final(char final)
{
    return column_of(find_row(linux_finals, &LinuxFinal::final, final), &LinuxFinal::key);
}

const KeyMods* tilde_number(long number)
{
    return column_of(find_row(tilde_numbers, &TildeNumber::number, number), &TildeNumber::key);
}

const TildeFinal* tilde_final(char final)
{
    return find_row(tilde_finals, &TildeFinal::final, final);
}

const char* application_keypad_character(char final)
{
    return column_of(find_row(keypad_finals, &KeypadFinal::final, final), &KeypadFinal::character);
}

const ControlCodeKey* control_code_key(long code)
{
    return find_row(control_code_keys, &ControlCodeKey::code, code);
}

KittyKeypadKey kitty_keypad_key(std::uint32_t code)
{
    if (code < kitty_keypad_first || code - kitty_keypad_first >= std::size(kitty_keypad))
        return {};
    return kitty_keypad[code - kitty_keypad_first];
}

} // namespace keys::detail
