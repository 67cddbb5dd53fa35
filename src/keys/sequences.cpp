// Control sequences: ESC [ (CSI) and ESC O (SS3), read to their final byte by ECMA-48's rule
// (parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E). A function,
// cursor or editing key becomes its two-code key; a key that kitty's protocol or xterm's
// modifyOtherKeys reports by its Unicode code becomes the codes that key gives in the legacy encoding;
// a key's release, and every other well-formed sequence, is no key press.
#include "keys/internal.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace keys::detail {
namespace {

// The most parameter bytes an SS3 key sends: ESC O 1 ; 16 final, all four modifiers with a key.
constexpr std::size_t ss3_parameters_kept = 4;

// A sequence's parameters: up to three fields split by ';', each of sub-fields split by ':' (of which
// the first three are kept), as kitty's "code:shifted:base ; modifiers:event ; text" has them.
class Parameters {
public:
    explicit Parameters(Bytes p)
    {
        if (p.empty())
            return;
        count_ = 1;
        parts_[0] = 1;
        std::size_t part = 0;
        for (const unsigned char b : p) {
            if (b == ';') {
                if (count_ == fields) {
                    valid_ = false; // no key sends more
                    return;
                }
                parts_[count_++] = 1;
                part = 0;
            } else if (b == ':') {
                ++part;
                ++parts_[count_ - 1];
            } else if (b >= '0' && b <= '9') {
                if (part < kept) {
                    long& v = value_[count_ - 1][part];
                    v = std::min((v < 0 ? 0 : v) * 10 + (b - '0'), cap);
                }
            } else {
                valid_ = false; // a private marker (<, =, >, ?): a mouse report or a reply
                return;
            }
        }
    }

    [[nodiscard]] bool valid() const { return valid_; }
    [[nodiscard]] std::size_t count() const { return count_; }
    // Sub-fields written in field k.
    [[nodiscard]] std::size_t parts(std::size_t k) const { return parts_[k]; }
    // Sub-field `part` of field k, or `fallback` when it is empty or absent.
    [[nodiscard]] long get(std::size_t k, std::size_t part, long fallback) const
    {
        return value_[k][part] < 0 ? fallback : value_[k][part];
    }

    // The modifier bits in field 1.
    [[nodiscard]] unsigned modifiers() const { return modifier_bits(get(1, 0, 1)); }

    // A key's release: event type 3 beside the modifiers (1 press and 2 repeat are key presses).
    [[nodiscard]] bool released() const { return get(1, 1, 1) == 3; }

private:
    static constexpr std::size_t fields = 3;
    static constexpr std::size_t kept = 3;
    static constexpr long cap = 9'999'999; // far above any code, so that an endless number stays one

    std::array<std::array<long, kept>, fields> value_{{{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}}};
    std::array<std::size_t, fields> parts_{};
    std::size_t count_ = 0;
    bool valid_ = true;
};

bool is_unicode(long c) { return c > 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Ctrl with a character, as the legacy encoding sends it: a letter and @ [ \ ] ^ _ give their control
// code, Space gives 0 and ? gives 127; any other character stays itself (none here).
int control_code(long c)
{
    if ((c >= 'a' && c <= 'z') || (c >= '@' && c <= '_'))
        return int(c & 0x1F);
    if (c == ' ')
        return 0;
    if (c == '?')
        return 0x7F;
    return none;
}

// The key whose Unicode code is `code` (kitty's CSI u, xterm's modifyOtherKeys), as the legacy
// encoding gives it. `shifted` and `text` are what the terminal says the key types, if it says.
Step unicode_key(long code, long shifted, long text, unsigned mods, std::size_t used)
{
    if (!is_unicode(code))
        return skip(used);
    if (code >= long(private_use_first) && code <= long(private_use_last)) {
        const PrivateKey k = private_use_key(std::uint32_t(code));
        if (k.character != none)
            return key(k.character, used);
        return k.two_code ? keypad_two_code(k.key, mods, used) : skip(used);
    }
    switch (code) {
    case escape: return key(escape, used);
    case '\r': return key((mods & ctrl) != 0 ? '\n' : '\r', used);                       // Ctrl+Enter: 10
    case '\t':
        if ((mods & ctrl) != 0)
            return two_code(ctrl_tab, mods, used);
        return (mods & shift) != 0 ? two_code(back_tab, mods, used) : key('\t', used);
    case 0x7F: return key((mods & ctrl) != 0 ? 0x08 : 0x7F, used);                       // Ctrl+Backspace: 8
    default: break;
    }
    if (const int c = (mods & ctrl) != 0 ? control_code(code) : none; c != none)
        return key(c, used);
    if (is_unicode(text))
        return key(int(text), used);
    if ((mods & shift) != 0 && is_unicode(shifted))
        return key(int(shifted), used);
    if ((mods & shift) != 0 && code >= 'a' && code <= 'z')
        return key(int(code - 'a' + 'A'), used);
    return key(int(code), used); // Alt with a character gives the character
}

// ESC [ params final, with `used` bytes in all.
Step csi_key(Bytes params, unsigned char final, std::size_t used, unsigned escape_mods)
{
    const Parameters p(params);
    if (!p.valid() || p.released())
        return skip(used);
    const unsigned mods = p.modifiers() | escape_mods;
    if (final == 'u') // ESC [ code[:shifted[:base]] [; mods[:event]] [; text] u
        return unicode_key(p.get(0, 0, 0), p.get(0, 1, none), p.get(2, 0, none), mods, used);
    if (final == '~' && p.count() == 3 && p.get(0, 0, 0) == 27) // ESC [ 27 ; mods ; code ~
        return unicode_key(p.get(2, 0, 0), none, none, mods, used);
    if (p.count() > 2 || p.parts(0) > 1)
        return skip(used);

    if (final == '~' || final == '^' || final == '@' || final == '$') {
        const ByNumber* k = tilde_number(int(p.get(0, 0, 0)));
        if (k == nullptr || (final != '~' && p.count() != 1))
            return skip(used);
        const unsigned implied = final == '^' ? ctrl : final == '@' ? ctrl | shift : final == '$' ? shift : 0;
        return two_code(k->key, k->mods | implied | mods, used);
    }
    const ByFinal* k = csi_final(char(final), int(p.get(0, 0, 1)));
    if (k == nullptr)
        return skip(used);
    return two_code(k->key, k->mods | mods, used);
}

// rxvt's Shift form, ESC [ n $: '$' is an intermediate byte by the rule, but after a plain number of
// the ~ table it ends the sequence.
bool is_rxvt_shifted(Bytes params)
{
    if (params.empty() || !std::all_of(params.begin(), params.end(), [](unsigned char b) { return b >= '0' && b <= '9'; }))
        return false;
    return tilde_number(int(Parameters(params).get(0, 0, 0))) != nullptr;
}

// ESC O params final, with `used` bytes in all: ESC O m final, or ESC O 1 ; m final.
Step ss3_key(Bytes params, unsigned char final, std::size_t used, unsigned escape_mods)
{
    const Parameters p(params);
    if (!p.valid() || p.released() || p.parts(0) > 1 || (p.count() == 2 && p.get(0, 0, 1) != 1))
        return skip(used);
    if (const int c = keypad_character(char(final)); c != none)
        return key(c, used);
    const ByFinal* k = ss3_final(char(final));
    if (k == nullptr)
        return skip(used);
    const unsigned mods = p.count() == 2 ? p.modifiers() : modifier_bits(p.get(0, 0, 1));
    return two_code(k->key, k->mods | mods | escape_mods, used);
}

// A sequence cut short or broken off after `size` bytes: one key press.
Step cut_short(Bytes b, std::size_t size)
{
    return size == 2 ? key(b[1], 2) : key(escape, size); // just ESC [ or ESC O: Alt with [ or O
}

} // namespace

Step csi(Bytes b, bool complete, unsigned escape_mods, Drop& drop)
{
    const std::size_t n = b.size();
    if (n > 2 && b[2] == '[') { // the Linux console's F1..F5
        if (n == 3)
            return complete ? cut_short(b, 3) : more();
        const ByFinal* k = linux_final(char(b[3]));
        return k != nullptr ? two_code(k->key, escape_mods, 4) : cut_short(b, 3);
    }
    if (n > 2 && b[2] == 'M') {
        // A mouse report in the X10 form, three raw bytes after it; alone, st's Ctrl+Delete.
        if (n < 6)
            return complete ? two_code(del, ctrl | escape_mods, 3) : more();
        return skip(6);
    }

    std::size_t j = 2;
    while (j < n && j < max_sequence && is_parameter(b[j]))
        ++j;
    const std::size_t params_end = j;
    if (j < n && b[j] == '$' && is_rxvt_shifted(b.subspan(2, j - 2)))
        return csi_key(b.subspan(2, j - 2), '$', j + 1, escape_mods);
    while (j < n && j < max_sequence && is_intermediate(b[j]))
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
        return skip(j + 1); // intermediate bytes: no key sends them
    return csi_key(b.subspan(2, params_end - 2), b[j], j + 1, escape_mods);
}

// Parameter and intermediate bytes are dropped up to the final byte. The last byte is held back while
// the sequence may go on, so that a pause still ends it as one key.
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

// Short, so it is read whole or not at all.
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
