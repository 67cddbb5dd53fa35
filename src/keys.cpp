// Decoding terminal input into key presses.
//
// A character is one key, whatever its UTF-8 length; a byte that starts no character is one key of
// its own (U+FFFD). Escape followed at once by a character is Alt with that character and gives the
// character itself, as 32-bit Windows console runtimes do (DOS gave 0 and the scan code). A control
// sequence (ESC [ ... final, ESC O ... final) is read to its final byte: a function, cursor or editing
// key becomes a two-code key, any other well-formed sequence is no key. Input cut short counts as one
// key.
#include "keys.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace keys {
namespace {

using Bytes = std::span<const unsigned char>;

constexpr unsigned char esc = 0x1B;

// Modifier bits, as terminals send them in a sequence's parameter (value 1 + bits).
constexpr unsigned shift = 1;
constexpr unsigned alt = 2;
constexpr unsigned ctrl = 4;
constexpr unsigned meta = 8;

bool is_parameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

Step key(int code, std::size_t used) { return {Kind::key, used, code, none}; }
Step skip(std::size_t used) { return {Kind::skip, used, none, none}; }
Step more() { return {}; }

// --- The two-code keys -----------------------------------------------------------------------------

struct Code {
    std::uint8_t prefix;
    std::uint8_t second;
};

// A key's codes plain and with Shift, Ctrl or Alt (Alt wins over Ctrl, Ctrl over Shift).
struct TwoCode {
    Code plain, shifted, control, alternate;
};

enum Named : std::uint8_t {
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    up, down, left, right, home, end, page_up, page_down, insert, del, back_tab,
};

constexpr TwoCode function_key(std::uint8_t n) // F1..F10
{
    return {{0x00, std::uint8_t(0x3B + n)}, {0x00, std::uint8_t(0x54 + n)},
            {0x00, std::uint8_t(0x5E + n)}, {0x00, std::uint8_t(0x68 + n)}};
}

constexpr TwoCode grey_key(std::uint8_t plain, std::uint8_t control, std::uint8_t alternate)
{
    return {{0xE0, plain}, {0xE0, plain}, {0xE0, control}, {0x00, alternate}};
}

// The PC keyboard's codes. F1..F10 and Shift+Tab have prefix 0; the grey keys have prefix 0xE0, and 0 with
// Alt, as the BIOS tables list them. F11 and F12 have prefix 0xE0, as the 32-bit Windows console runtime
// returns them (DOS tables give 0); their Shift, Ctrl and Alt forms keep it.
constexpr std::array<TwoCode, 23> two_codes = {
    function_key(0), function_key(1), function_key(2), function_key(3), function_key(4),
    function_key(5), function_key(6), function_key(7), function_key(8), function_key(9),
    TwoCode{{0xE0, 0x85}, {0xE0, 0x87}, {0xE0, 0x89}, {0xE0, 0x8B}},
    TwoCode{{0xE0, 0x86}, {0xE0, 0x88}, {0xE0, 0x8A}, {0xE0, 0x8C}},
    grey_key(0x48, 0x8D, 0x98), grey_key(0x50, 0x91, 0xA0), // up, down
    grey_key(0x4B, 0x73, 0x9B), grey_key(0x4D, 0x74, 0x9D), // left, right
    grey_key(0x47, 0x77, 0x97), grey_key(0x4F, 0x75, 0x9F), // home, end
    grey_key(0x49, 0x84, 0x99), grey_key(0x51, 0x76, 0xA1), // page up, page down
    grey_key(0x52, 0x92, 0xA2), grey_key(0x53, 0x93, 0xA3), // insert, delete
    TwoCode{{0x00, 0x0F}, {0x00, 0x0F}, {0x00, 0x0F}, {0x00, 0x0F}},
};

Step two_code(Named k, unsigned mods, std::size_t used)
{
    const TwoCode& t = two_codes[k];
    const Code c = (mods & (alt | meta)) != 0 ? t.alternate
                   : (mods & ctrl) != 0       ? t.control
                   : (mods & shift) != 0      ? t.shifted
                                              : t.plain;
    return {Kind::key, used, c.prefix, c.second};
}

// --- What terminals send -------------------------------------------------------------------------------

// A sequence named by its final byte; `mods` are implied by the sequence itself (rxvt's forms).
struct ByFinal {
    char final;
    Named key;
    unsigned mods;
};

// ESC [ final, or ESC [ 1 ; m final.
constexpr ByFinal csi_finals[] = {
    {'A', up, 0},     {'B', down, 0},  {'C', right, 0},  {'D', left, 0},  {'H', home, 0},
    {'F', end, 0},    {'P', f1, 0},    {'Q', f2, 0},     {'R', f3, 0},    {'S', f4, 0},
    {'Z', back_tab, 0},
    {'a', up, shift}, {'b', down, shift}, {'c', right, shift}, {'d', left, shift},
};

// ESC O final, ESC O m final, or ESC O 1 ; m final.
constexpr ByFinal ss3_finals[] = {
    {'A', up, 0},    {'B', down, 0}, {'C', right, 0}, {'D', left, 0}, {'H', home, 0},
    {'F', end, 0},   {'P', f1, 0},   {'Q', f2, 0},    {'R', f3, 0},   {'S', f4, 0},
    {'a', up, ctrl}, {'b', down, ctrl}, {'c', right, ctrl}, {'d', left, ctrl},
};

// The Linux console's ESC [ [ A .. E.
constexpr ByFinal linux_finals[] = {
    {'A', f1, 0}, {'B', f2, 0}, {'C', f3, 0}, {'D', f4, 0}, {'E', f5, 0},
};

// ESC [ n ~, or ESC [ n ; m ~ (rxvt: ESC [ n ^ with Ctrl, ESC [ n @ with Ctrl and Shift).
struct ByNumber {
    int number;
    Named key;
};

constexpr ByNumber tilde_numbers[] = {
    {1, home},  {2, insert}, {3, del},  {4, end},  {5, page_up}, {6, page_down}, {7, home}, {8, end},
    {11, f1},   {12, f2},    {13, f3},  {14, f4},  {15, f5},     {17, f6},       {18, f7},  {19, f8},
    {20, f9},   {21, f10},   {23, f11}, {24, f12},
};

// The keypad in application mode, ESC O final: the characters its keys stand for.
struct KeypadChar {
    char final;
    char character;
};

constexpr KeypadChar keypad_chars[] = {
    {'M', '\r'}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},
    {'p', '0'},  {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'},
    {'x', '8'},  {'y', '9'},
};

// The row of `table` whose `field` is `value`, or null.
template <class Row, std::size_t N, class Field>
const Row* find(const Row (&table)[N], Field Row::*field, Field value)
{
    const Row* it = std::find_if(std::begin(table), std::end(table),
                                 [&](const Row& row) { return row.*field == value; });
    return it == std::end(table) ? nullptr : it;
}

// A sequence's numeric parameters, "n;m" (an empty one counts as 0).
struct Parameters {
    std::array<int, 2> value{};
    std::size_t count = 0;
    bool valid = true;
};

Parameters parameters(Bytes p)
{
    Parameters r;
    if (p.empty())
        return r;
    r.count = 1;
    for (const unsigned char b : p) {
        if (b == ';') {
            if (r.count == r.value.size()) {
                r.valid = false;
                return r;
            }
            ++r.count;
        } else if (b >= '0' && b <= '9') {
            int& v = r.value[r.count - 1];
            v = std::min(v * 10 + (b - '0'), 9999);
        } else {
            r.valid = false; // sub-parameters or a private marker: no key we know
            return r;
        }
    }
    return r;
}

unsigned modifiers(int value) { return value > 1 ? unsigned(value - 1) & 0x0F : 0; }

// ESC [ params final, with `used` bytes in all.
Step csi_key(Bytes params, unsigned char final, std::size_t used, unsigned extra)
{
    const Parameters p = parameters(params);
    if (!p.valid)
        return skip(used);
    if (final == '~' || final == '^' || final == '@') {
        const ByNumber* k = p.count >= 1 ? find(tilde_numbers, &ByNumber::number, p.value[0]) : nullptr;
        if (k == nullptr || (final != '~' && p.count != 1))
            return skip(used);
        const unsigned mods = final == '^' ? ctrl : final == '@' ? ctrl | shift : modifiers(p.value[1]);
        return two_code(k->key, mods | extra, used);
    }
    const ByFinal* k = find(csi_finals, &ByFinal::final, char(final));
    if (k == nullptr || (p.count > 0 && p.value[0] != 1) || (k->key == back_tab && p.count > 0))
        return skip(used);
    return two_code(k->key, k->mods | modifiers(p.value[1]) | extra, used);
}

// ESC O params final, with `used` bytes in all.
Step ss3_key(Bytes params, unsigned char final, std::size_t used, unsigned extra)
{
    const Parameters p = parameters(params);
    if (!p.valid || (p.count == 2 && p.value[0] != 1))
        return skip(used);
    if (const KeypadChar* c = find(keypad_chars, &KeypadChar::final, char(final)))
        return key(c->character, used);
    const ByFinal* k = find(ss3_finals, &ByFinal::final, char(final));
    if (k == nullptr)
        return skip(used);
    return two_code(k->key, k->mods | modifiers(p.value[p.count == 2 ? 1 : 0]) | extra, used);
}

// A sequence of `size` bytes that ended early: one key press. Just its introducer is Alt with `[` or `O`.
Step cut_short(Bytes b, std::size_t size)
{
    return size == 2 ? key(b[1], 2) : key(escape, size);
}

// ESC O [params] final: short, so it is read whole or not at all.
Step ss3(Bytes b, bool complete, unsigned extra)
{
    std::size_t j = 2;
    while (j < b.size() && j < 6 && is_parameter(b[j]))
        ++j;
    if (j == b.size())
        return complete ? cut_short(b, j) : more();
    if (!is_final(b[j]))
        return cut_short(b, j);
    return ss3_key(b.subspan(2, j - 2), b[j], j + 1, extra);
}

// One UTF-8 character at the front of `b`. `valid` is false for a byte that starts no character, for a
// character broken off by another byte, and for one cut short.
struct Character {
    Step step;
    bool valid;
};

Character character(Bytes b, bool complete)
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
            return {complete ? key(replacement, k) : more(), false};
        if (b[k] < low || b[k] > high)
            return {key(replacement, k), false};
        code = (code << 6) | (b[k] & 0x3FU);
        low = 0x80;
        high = 0xBF;
    }
    return {key(int(code), length), true};
}

} // namespace

Step Decoder::next(Bytes bytes, bool complete) noexcept
{
    if (bytes.empty())
        return more();
    if (in_long_sequence_) {
        if (const std::optional<Step> s = long_sequence(bytes, complete))
            return *s;
    }
    if (bytes[0] == esc)
        return escape_sequence(bytes, complete);
    return character(bytes, complete).step;
}

Step Decoder::escape_sequence(Bytes b, bool complete)
{
    if (b.size() == 1)
        return complete ? key(escape, 1) : more();
    if (b[1] == '[')
        return csi(b, complete, 0);
    if (b[1] == 'O')
        return ss3(b, complete, 0);
    if (b[1] == esc)
        return meta(b, complete);

    // Alt with a character; Escape followed by anything else is Escape alone.
    const Character c = character(b.subspan(1), complete);
    if (c.step.kind == Kind::need_more)
        return c.step;
    return c.valid ? key(c.step.code, c.step.used + 1) : key(escape, 1);
}

// ESC ESC [ ... or ESC ESC O ...: Alt with a function, cursor or editing key, as rxvt sends it.
Step Decoder::meta(Bytes b, bool complete)
{
    if (b.size() == 2)
        return complete ? key(escape, 1) : more();
    if (b[2] != '[' && b[2] != 'O')
        return key(escape, 1);
    Step s = b[2] == '[' ? csi(b.subspan(1), complete, alt) : ss3(b.subspan(1), complete, alt);
    if (s.kind != Kind::need_more)
        s.used += 1;
    return s;
}

Step Decoder::csi(Bytes b, bool complete, unsigned extra)
{
    const std::size_t n = b.size();
    if (n > 2 && b[2] == '[') { // the Linux console's F1..F5
        if (n == 3)
            return complete ? cut_short(b, 3) : more();
        const ByFinal* k = find(linux_finals, &ByFinal::final, char(b[3]));
        return k != nullptr ? two_code(k->key, extra, 4) : cut_short(b, 3);
    }
    if (n > 2 && b[2] == 'M') { // a mouse report in the X10 form: three raw bytes follow
        if (n < 6)
            return complete ? cut_short(b, n) : more();
        return skip(6);
    }

    std::size_t j = 2;
    while (j < n && j < max_sequence && is_parameter(b[j]))
        ++j;
    const std::size_t params_end = j;
    while (j < n && j < max_sequence && is_intermediate(b[j]))
        ++j;
    if (j == max_sequence) {
        // Too long for any key: drop it, keeping its last byte so that its end is still recognised.
        in_long_sequence_ = true;
        return skip(j - 1);
    }
    if (j == n)
        return complete ? cut_short(b, n) : more();
    if (!is_final(b[j]))
        return cut_short(b, j);
    if (params_end != j)
        return skip(j + 1); // intermediate bytes: no key sends them
    return csi_key(b.subspan(2, params_end - 2), b[j], j + 1, extra);
}

// Inside a sequence too long to keep: parameter and intermediate bytes are dropped up to the final byte.
// The last byte is held back while the sequence may go on, so that a pause still ends it as one key.
// Returns nothing when the sequence ended just before `b`: then `b` is decoded afresh.
std::optional<Step> Decoder::long_sequence(Bytes b, bool complete)
{
    std::size_t j = 0;
    while (j < b.size() && (is_parameter(b[j]) || is_intermediate(b[j])))
        ++j;
    if (j == b.size()) {
        if (complete) {
            in_long_sequence_ = false;
            return key(escape, j);
        }
        return j > 1 ? skip(j - 1) : more();
    }
    in_long_sequence_ = false;
    if (is_final(b[j]))
        return skip(j + 1);
    if (j == 0)
        return std::nullopt;
    return key(escape, j); // broken off by another byte: what came was one key press
}

} // namespace keys
