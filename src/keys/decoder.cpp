// The decoder: what the byte at the front begins, and what it drops of input too long to keep.
//
// A character is one key. Escape followed at once by a character is Alt with that character and gives
// the character itself, as 32-bit Windows console runtimes do (DOS gave 0 and the scan code); followed
// by [ or O it begins a control sequence (sequences.cpp), by ] P _ ^ or X a terminal string
// (strings.cpp). Input cut short counts as one key.
#include "internal.hpp"

#include <optional>

namespace keys {
namespace {

using detail::Bytes;
using detail::Drop;
using detail::key;
using detail::more;

// Decodes ESC ESC [ ... and ESC ESC O ..., Alt with a function, cursor or editing key as rxvt sends
// it; before anything else the first Escape is Escape alone.
Step alt_prefixed(Bytes b, bool complete, Drop& drop)
{
    if (b.size() == 2)
        return complete ? key(escape, 1) : more();
    if (b[2] != '[' && b[2] != 'O')
        return key(escape, 1);
    Step s = b[2] == '[' ? detail::csi(b.subspan(1), complete, detail::alt, drop)
                         : detail::ss3(b.subspan(1), complete, detail::alt);
    if (s.kind != Kind::need_more)
        s.used += 1;
    return s;
}

// Decodes what the Escape at the front of `b` begins: a control sequence, Alt with a key or a
// character, a terminal's string, or Escape alone.
Step escape_sequence(Bytes b, bool complete, Drop& drop)
{
    if (b.size() == 1)
        return complete ? key(escape, 1) : more();
    if (b[1] == '[')
        return detail::csi(b, complete, 0, drop);
    if (b[1] == 'O')
        return detail::ss3(b, complete, 0);
    if (b[1] == escape)
        return alt_prefixed(b, complete, drop);
    if (detail::is_string_introducer(b[1]))
        return detail::terminal_string(b, complete, drop);

    // Alt with a character. A character begun but broken off or cut short is one key of its own
    // (U+FFFD), and Alt with it one key press: what a terminal that sends Latin-1 sends for Alt with é
    // (ESC E9). Escape before a byte that begins no character is Escape alone.
    //
    // ESC TAB too is Alt with its character, Tab: urxvt, st, xfce4-terminal, kitty, alacritty, konsole,
    // gnome-terminal, tilix, lxterminal, qterminal, zutty, Eterm and cool-retro-term send Alt+Tab so,
    // as they send Alt with every character, and so does the Linux console. Only a keymap of the Linux
    // console (Debian's) gives those bytes to Shift+Tab, the rarer meaning; taken for it, the two codes
    // of Shift+Tab would end two waits for a key that ends one everywhere else.
    const detail::Utf8Character c = detail::utf8_character(b.subspan(1), complete);
    if (c.step.kind == Kind::need_more)
        return c.step;
    return c.begun ? key(c.step.key.code, c.step.used + 1) : key(escape, 1);
}

} // namespace

Step Decoder::next(Bytes bytes, bool complete) noexcept
{
    if (bytes.empty())
        return more();
    if (drop_.what == Drop::What::sequence) {
        if (const std::optional<Step> s = detail::dropped_sequence(bytes, complete, drop_))
            return *s;
    } else if (drop_.what == Drop::What::string) {
        if (const std::optional<Step> s = detail::dropped_string(bytes, complete, drop_))
            return *s;
    }
    if (bytes[0] == escape)
        return escape_sequence(bytes, complete, drop_);
    return detail::utf8_character(bytes, complete).step;
}

} // namespace keys
