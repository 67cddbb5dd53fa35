// Control sequences: ESC [ (CSI) and ESC O (SS3), read to their final byte by ECMA-48's rule
// (parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E). A function,
// cursor or editing key becomes its two-code key, as the tables say (terminal_tables.cpp); a key that
// kitty's protocol or xterm's modifyOtherKeys reports by its Unicode code becomes the codes that key
// gives in the legacy encoding. Decided here rather than by the tables: the X10 mouse report's three raw
// bytes, the Linux console's ESC [ [ and a letter, rxvt's ESC [ n $, and the codes of CSI u.
//
// A sequence in the shape that keys are sent in (CSI with no private marker and no intermediate byte,
// with at most a number and a modifier field; SS3 and a final) that no table knows is one key press all
// the same, so that a key the tables lack still ends its wait (unknown_key()). No key press: the
// reports in that shape that the table names, every other shape (private markers <, =, > and ?, which
// mouse reports and replies use; intermediate bytes; three fields or more), and key releases.
#include "internal.hpp"

#include <algorithm>
#include <optional>
#include <variant>

namespace keys::detail {
namespace {

// The most parameter bytes an SS3 key sends: ESC O 1 ; 16 final, all four modifiers with a key.
constexpr std::size_t ss3_parameters_kept = 4;

// A sequence's parameters, read once into the parts that keys send: up to three fields split by ';',
// each of sub-fields split by ':', as kitty's "code:shifted:base ; modifiers:event ; text" has them.
// The other forms use the first field (a key's number), the second (its modifiers) and, for
// modifyOtherKeys, the third (its key's code).
struct Fields {
    bool valid = true;          // false for a private marker (<, =, >, ?) or a fourth field
    std::size_t count = 0;      // fields written: 0 when there are no parameter bytes at all
    std::size_t code_parts = 0; // sub-fields written in the first field
    long code = none;           // the first field: a key's number or its Unicode code; none if empty
    long shifted = none;        // its second sub-field: the key's shifted form (kitty)
    long modifiers = none;      // the second field: 1 + the modifier bits
    long event = none;          // its second sub-field: 1 press, 2 repeat, 3 release (kitty)
    long text = none;           // the third field: the text's first character, or modifyOtherKeys' code

    // Returns the key's number that the first field gives, or `fallback` where the field is empty.
    [[nodiscard]] long number(long fallback) const { return code == none ? fallback : code; }
    // Returns the modifiers that the second field sends, as modifier bits.
    [[nodiscard]] unsigned mods() const { return modifier_bits(modifiers); }
    // Tells whether the event is a key's release, which is no key press (1, a press, and 2, a repeat,
    // are).
    [[nodiscard]] bool released() const { return event == 3; }
    // Tells whether the fields have the shape ESC [ [n] [; m[:event]] final, in which keys without a
    // Unicode code are sent.
    [[nodiscard]] bool key_shape() const { return count <= 2 && code_parts <= 1; }
    // Tells whether the parameters are one plain number, without sub-fields or a second field.
    [[nodiscard]] bool one_number() const { return valid && count == 1 && code_parts == 1; }
};

// Far above any code, so that an endless number stays one.
constexpr long number_cap = 9'999'999;

// Where the sub-fields of each field are kept: the numbers that keys use, and null for the others,
// which are read and dropped.
constexpr long Fields::*kept_numbers[3][2] = {
    {&Fields::code, &Fields::shifted},
    {&Fields::modifiers, &Fields::event},
    {&Fields::text, nullptr},
};

// Appends the decimal digit `digit` to `number` (none while it is empty), up to number_cap.
void append_digit(long& number, int digit)
{
    number = std::min((number < 0 ? 0 : number) * 10 + digit, number_cap);
}

// Reads the parameter bytes `p` into their fields; a byte that no key sends in them (a private marker,
// or a fourth field's ';') makes them not valid.
Fields read_fields(Bytes p)
{
    Fields f;
    if (p.empty())
        return f;
    f.count = 1;
    f.code_parts = 1;
    std::size_t part = 0;
    for (const unsigned char b : p) {
        if (b == ';' && f.count < 3) {
            ++f.count;
            part = 0;
        } else if (b == ':') {
            ++part;
            if (f.count == 1)
                ++f.code_parts;
        } else if (b >= '0' && b <= '9') {
            if (long Fields::*number = part < 2 ? kept_numbers[f.count - 1][part] : nullptr)
                append_digit(f.*number, b - '0');
        } else {
            f.valid = false; // a private marker, or a fourth field
            return f;
        }
    }
    return f;
}

// Tells whether `c` is a Unicode character's code (a surrogate is none).
bool is_unicode(long c)
{
    return c > 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Returns the code that the legacy encoding sends for Ctrl with the character `c`: a letter and
// @ [ \ ] ^ _ give their control code, Space gives 0 and ? gives 127; for any other character it
// returns none, as the character stays itself.
int ctrl_code(long c)
{
    if ((c >= 'a' && c <= 'z') || (c >= '@' && c <= '_'))
        return int(c & 0x1F);
    if (c == ' ')
        return 0;
    if (c == '?')
        return 0x7F;
    return none;
}

// Each returns the step that its kind of meaning gives with the sequence's modifiers `mods`, read from
// `used` bytes.
Step step_for(NoKey /*unused*/, unsigned /*mods*/, std::size_t used)
{
    return skip(used);
}
Step step_for(KeyMods k, unsigned mods, std::size_t used)
{
    return two_code(k.key, k.mods | mods, used);
}
Step step_for(CharacterKey c, unsigned /*mods*/, std::size_t used)
{
    return key(c.character, used);
}
Step step_for(KeypadKey k, unsigned mods, std::size_t used)
{
    return keypad_key(k.character, mods, used);
}
Step step_for(NumLockOffKey k, unsigned mods, std::size_t used)
{
    return keypad_two_code(k.key, mods, used);
}

// Returns the step of a key of the control-code table: its meaning plain, with Ctrl or with Shift, Ctrl
// winning over Shift. That meaning is a character or a PC key, never another row of the table.
Step step_for(const ControlCodeKey* k, unsigned mods, std::size_t used)
{
    const ControlCodeMeaning& m = (mods & ctrl) != 0 ? k->control : (mods & shift) != 0 ? k->shifted : k->plain;
    return std::visit([&](const auto& kind) { return step_for(kind, mods, used); }, m);
}

// Returns the step of a meaning of any of the kinds above, as the overload for its kind gives it.
template <class... Kinds>
Step step_for(const std::variant<Kinds...>& m, unsigned mods, std::size_t used)
{
    return std::visit([&](const auto& kind) { return step_for(kind, mods, used); }, m);
}

// Returns the key whose Unicode code is `code` (kitty's CSI u, xterm's modifyOtherKeys) as the legacy
// encoding gives it. `shifted` and `text` are what the terminal says the key types, if it says.
Step unicode_key(long code, long shifted, long text, unsigned mods, std::size_t used)
{
    if (!is_unicode(code))
        return skip(used);
    if (code >= long(private_use_first) && code <= long(private_use_last))
        return step_for(kitty_keypad_key(std::uint32_t(code)), mods, used);
    if (const ControlCodeKey* k = control_code_key(code))
        return step_for(k, mods, used);
    if (const int c = (mods & ctrl) != 0 ? ctrl_code(code) : none; c != none)
        return key(c, used);
    if (is_unicode(text))
        return key(int(text), used);
    if ((mods & shift) != 0 && is_unicode(shifted))
        return key(int(shifted), used);
    if ((mods & shift) != 0 && code >= 'a' && code <= 'z')
        return key(int(code - 'a' + 'A'), used);
    return key(int(code), used); // Alt with a character gives the character
}

// Decodes ESC [ params final, with `used` bytes in all and no intermediate bytes.
Step csi_key(const Fields& f, unsigned char final, std::size_t used, unsigned escape_mods)
{
    if (!f.valid || f.released())
        return skip(used);
    const unsigned mods = f.mods() | escape_mods;
    if (f.key_shape())
        if (const Meaning* m = csi_final(char(final), f.number(1), f.count))
            return step_for(*m, mods, used);
    if (final == 'u') // ESC [ code[:shifted[:base]] [; mods[:event]] [; text] u
        return unicode_key(f.number(0), f.shifted, f.text, mods, used);
    if (final == '~' && f.count == 3 && f.code == 27) // ESC [ 27 ; mods ; code ~
        return unicode_key(f.text, none, none, mods, used);
    if (!f.key_shape())
        return skip(used);
    if (const TildeFinal* t = tilde_final(char(final)))
        if (const KeyMods* k = tilde_number(f.number(none)); k != nullptr && (t->modifier_field || f.count == 1))
            return two_code(k->key, k->mods | t->mods | mods, used);
    // In a key's shape, yet no table's: a key all the same. ESC [ ~ without a number is one too, for
    // no number of the ~ table counts as 1.
    return unknown_key(used);
}

// Decodes ESC O params final, with `used` bytes in all: ESC O m final, or ESC O 1 ; m final.
Step ss3_key(Bytes params, unsigned char final, std::size_t used, unsigned escape_mods)
{
    const Fields f = read_fields(params);
    if (!f.valid || f.released() || !f.key_shape() || (f.count == 2 && f.number(1) != 1))
        return skip(used);
    if (const char* c = application_keypad_character(char(final)))
        return key(*c, used);
    const Meaning* m = ss3_final(char(final));
    if (m == nullptr)
        return unknown_key(used); // in a key's shape, yet no table's: a key all the same
    const unsigned mods = f.count == 2 ? f.mods() : modifier_bits(f.number(1));
    return step_for(*m, mods | escape_mods, used);
}

// Returns the one key press that a sequence cut short or broken off after `size` bytes gives.
Step cut_short(Bytes b, std::size_t size)
{
    return size == 2 ? key(b[1], 2) : key(escape, size); // just ESC [ or ESC O: Alt with [ or O
}

// The exceptions to ECMA-48's rule that csi() knows: each gives nothing where it does not apply.

// Decodes the Linux console's F1..F5, ESC [ [ and one more byte; without it, the sequence ends with [
// (SCO's Ctrl+Shift+F6, which the CSI table has).
std::optional<Step> linux_console_key(Bytes b, bool complete, unsigned escape_mods)
{
    if (b.size() < 3 || b[2] != '[')
        return std::nullopt;
    if (b.size() == 3 && !complete)
        return more();
    if (const PcKey* k = b.size() > 3 ? linux_final(char(b[3])) : nullptr)
        return two_code(*k, escape_mods, 4);
    return std::nullopt;
}

// Drops a mouse report in the X10 form, ESC [ M and three raw bytes; without them, the sequence ends
// with M (st's Ctrl+Delete, which the CSI table has).
std::optional<Step> x10_mouse_report(Bytes b, bool complete)
{
    if (b.size() < 3 || b[2] != 'M')
        return std::nullopt;
    if (b.size() >= 6)
        return skip(6);
    if (!complete)
        return more();
    return std::nullopt;
}

// Decodes rxvt's Shift form, ESC [ n $: '$' is an intermediate byte by the rule, but after a plain
// number of the ~ table it ends the sequence. The parameter bytes, read as `fields`, end at
// `params_end`.
std::optional<Step> rxvt_shift_key(Bytes b, std::size_t params_end, const Fields& fields, unsigned escape_mods)
{
    if (params_end == b.size() || b[params_end] != '$' || !fields.one_number() ||
        tilde_number(fields.number(0)) == nullptr)
        return std::nullopt;
    return csi_key(fields, '$', params_end + 1, escape_mods);
}

} // namespace

Step csi(Bytes b, bool complete, unsigned escape_mods, Drop& drop)
{
    if (const std::optional<Step> s = linux_console_key(b, complete, escape_mods))
        return *s;
    if (const std::optional<Step> s = x10_mouse_report(b, complete))
        return *s;

    const std::size_t n = b.size();
    std::size_t j = 2;
    while (j < n && j < max_sequence && is_parameter(b[j]))
        ++j;
    const std::size_t params_end = j;
    const Fields fields = read_fields(b.subspan(2, j - 2));
    if (const std::optional<Step> s = rxvt_shift_key(b, params_end, fields, escape_mods))
        return *s;
    // Intermediate bytes, and any parameter byte after them, up to the final byte: what a terminal's
    // parser reads as one sequence, and ignores.
    while (j < n && j < max_sequence && (is_intermediate(b[j]) || (j > params_end && is_parameter(b[j]))))
        ++j;
    if (j == max_sequence) {
        // Too long for any key: dropped, but for its last byte, so that its end is still recognised.
        drop = {Drop::What::sequence};
        return skip(j - 1);
    }
    if (j == n)
        return complete ? cut_short(b, n) : more();
    if (!is_final(b[j]))
        return cut_short(b, j);
    if (params_end != j)
        return skip(j + 1); // intermediate bytes: no key sends them, only replies (mode reports ...)
    return csi_key(fields, b[j], j + 1, escape_mods);
}

// Drops parameter and intermediate bytes up to the final byte. It holds the last byte back while the
// sequence may go on, so that a pause still ends it as one key.
std::optional<Step> dropped_sequence(Bytes b, bool complete, Drop& drop)
{
    std::size_t j = 0;
    while (j < b.size() && (is_parameter(b[j]) || is_intermediate(b[j])))
        ++j;
    if (j == b.size()) {
        if (complete) {
            drop = {};
            return key(escape, j);
        }
        return j > 1 ? skip(j - 1) : more();
    }
    drop = {};
    if (is_final(b[j]))
        return skip(j + 1);
    if (j == 0)
        return std::nullopt;
    return key(escape, j); // broken off by another byte: what came was one key press
}

// Decides an SS3 sequence only once it holds the whole of it: a key sends at most ss3_parameters_kept
// parameter bytes, so one more byte that is no final cuts it short there, and it is never dropped in
// pieces as a CSI sequence too long to keep is.
Step ss3(Bytes b, bool complete, unsigned escape_mods)
{
    std::size_t j = 2;
    while (j < b.size() && j < 2 + ss3_parameters_kept && is_parameter(b[j]))
        ++j;
    if (j == b.size())
        return complete ? cut_short(b, j) : more();
    if (!is_final(b[j]))
        return cut_short(b, j);
    return ss3_key(b.subspan(2, j - 2), b[j], j + 1, escape_mods);
}

} // namespace keys::detail
