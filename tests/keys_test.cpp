// The key decoder, by tables: what each byte sequence a terminal sends becomes, and which wait the
// bytes it holds undecided call for.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "escape_wait.hpp"
#include "key_print.hpp"
#include "key_stream.hpp"
#include "keys.hpp"
#include "named_rows.hpp"

namespace {

using keys::Key;
using keys::Kind;
using keys::Step;
using named_rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest's printer finds it by ADL

// Written as the numbers they are, not as the decoder's own constants, so that a wrong constant shows.
constexpr int none = -1;
constexpr int esc_code = 0x1B;
constexpr int bad_code = 0xFFFD; // U+FFFD, the replacement character

// What a row expects. A key or a skip consumes the row's whole input unless first() says how much.
constexpr std::size_t whole_input = std::numeric_limits<std::size_t>::max();
Step key(int code)
{
    return {Kind::key, whole_input, {code, none}};
}
Step key(int prefix, int second)
{
    return {Kind::key, whole_input, {prefix, second}};
}
Step skip()
{
    return {Kind::skip, whole_input, {}};
}
Step more()
{
    return {Kind::need_more, 0, {}};
}
// The step `s`, made of the input's first `used` bytes only.
Step first(std::size_t used, Step s)
{
    s.used = used;
    return s;
}

// What follows a row's bytes: more may come in time, or nothing will (silence cuts them short).
enum class Then : bool { more_may_come, silence };
constexpr Then then_silence = Then::silence;

struct Row {
    std::string name;
    std::string bytes;
    Step expected;
    Then then = Then::more_may_come;
};

class Decode : public testing::TestWithParam<Row> {};

TEST_P(Decode, Bytes)
{
    const Row& r = GetParam();
    Step expected = r.expected;
    if (expected.used == whole_input)
        expected.used = r.bytes.size();
    keys::Decoder d;
    const Step got = d.next(key_stream::bytes(r.bytes), r.then == Then::silence);
    EXPECT_EQ(got, expected);
}

// The rows, one a line, in columns where they have them.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Characters, Decode, testing::Values(
    Row{"Letter", "a", key('a')},
    Row{"LetterFollowedByMore", "ab", first(1, key('a'))},
    Row{"Enter", "\r", key('\r')},
    Row{"Backspace", "\x7f", key(0x7f)},
    Row{"CtrlC", "\x03", key(3)},
    Row{"CtrlZ", "\x1a", key(0x1a)},
    Row{"CtrlSpace", std::string(1, '\0'), key(0)},
    Row{"TwoBytes", "\xc3\xa4", key(0xE4)},
    Row{"ThreeBytes", "\xe2\x82\xac", key(0x20AC)},
    Row{"ThreeBytesLowestSecondByte", "\xe2\x80\xa6", key(0x2026)}, // the ellipsis
    Row{"ThreeBytesThirdByteBelowA0", "\xe2\x80\x93", key(0x2013)}, // the en dash
    Row{"FourBytes", "\xf0\x9f\x98\x80", key(0x1F600)},
    Row{"HighestCodePoint", "\xf4\x8f\xbf\xbf", key(0x10FFFF)},
    // Each length's first and last character, and the last before the surrogates.
    Row{"LowestTwoBytes", "\xc2\x80", key(0x80)},
    Row{"HighestTwoBytes", "\xdf\xbf", key(0x7FF)},
    Row{"LowestThreeBytes", "\xe0\xa0\x80", key(0x800)},
    Row{"LastBeforeSurrogates", "\xed\x9f\xbf", key(0xD7FF)},
    Row{"HighestThreeBytes", "\xef\xbf\xbf", key(0xFFFF)},
    Row{"LowestFourBytes", "\xf0\x90\x80\x80", key(0x10000)},
    Row{"FourBytesLowestSecondByte", "\xf1\x80\x80\x80", key(0x40000)},
    Row{"LeadByteWaits", "\xe2\x82", more()},
    Row{"LeadByteCutShort", "\xe2\x82", key(bad_code), then_silence},
    Row{"LeadThenOtherByte", "\xc3" "a", first(1, key(bad_code))},
    Row{"ContinuationAlone", "\x80", key(bad_code)},
    Row{"InvalidByte", "\xff", key(bad_code)},
    Row{"OverlongLead", "\xc0\x80", first(1, key(bad_code))},
    Row{"OverlongThreeBytes", "\xe0\x80\x80", first(1, key(bad_code))},
    Row{"OverlongFourBytes", "\xf0\x8f\xbf\xbf", first(1, key(bad_code))},
    // A continuation byte above 0xBF (Latin-1's À) ends the character it is in.
    Row{"SecondOfTwoAboveBF", "\xc3\xc0", first(1, key(bad_code))},
    Row{"SecondOfThreeAboveBF", "\xe2\xc0\x80", first(1, key(bad_code))},
    Row{"ThirdOfThreeAboveBF", "\xe2\x82\xc0", first(2, key(bad_code))},
    Row{"Surrogate", "\xed\xa0\x80", first(1, key(bad_code))},
    Row{"BeyondUnicode", "\xf4\x90\x80\x80", first(1, key(bad_code))},
    Row{"LeadAboveF4", "\xf5\x80", first(1, key(bad_code))}), named_rows::name<Row>);

INSTANTIATE_TEST_SUITE_P(Escape, Decode, testing::Values(
    Row{"AloneWaits", "\x1b", more()},
    Row{"Alone", "\x1b", key(esc_code), then_silence},
    Row{"Twice", "\x1b\x1b", first(1, key(esc_code)), then_silence},
    Row{"AltLetter", "\x1bx", key('x')},
    Row{"AltEnter", "\x1b\r", key('\r')},
    Row{"AltCharacter", "\x1b\xc3\xa4", key(0xE4)},
    Row{"AltCharacterWaits", "\x1b\xc3", more()},
    Row{"BeforeInvalidByte", "\x1b\xff", first(1, key(esc_code))},
    // Alt with a Latin-1 letter (a terminal that sends Latin-1, Alt as an Escape before the key): the
    // byte that UTF-8 takes for a character cut short is one key of its own, and Alt with it one press.
    Row{"AltLatin1Letter", "\x1b\xe9", key(bad_code), then_silence},
    Row{"AltLatin1LetterThenKey", "\x1b\xe9x", first(2, key(bad_code))},
    Row{"AltBrokenCharacter", "\x1b\xe2\x82x", first(3, key(bad_code))},
    // Alt with Tab and Backspace is the character too: ESC TAB is not Shift+Tab (that is ESC [ Z).
    Row{"AltTab", "\x1b\t", key('\t')},
    Row{"AltBackspace", "\x1b\x7f", key(0x7f)},
    Row{"BeforeEscapeAndLetter", "\x1b\x1bx", first(1, key(esc_code))},
    Row{"AltBracketCutShort", "\x1b[", key('['), then_silence},
    Row{"AltOCutShort", "\x1bO", key('O'), then_silence},
    Row{"SequenceWaits", "\x1b[1;", more()},
    Row{"SequenceCutShort", "\x1b[1;", key(esc_code), then_silence},
    Row{"SequenceBrokenOff", "\x1b[1\r", first(3, key(esc_code))},
    Row{"ApplicationSequenceBrokenOff", "\x1bO1\x03", first(3, key(esc_code))}), named_rows::name<Row>);

// The first code and the second, for a key pressed plain.
constexpr int fn = 0x00;
constexpr int ext = 0xE0;
// The two codes of a key that no table knows.
Step unknown_key() { return key(0x00, 0x00); }

INSTANTIATE_TEST_SUITE_P(CursorAndEditingKeys, Decode, testing::Values(
    Row{"Up", "\x1b[A", key(ext, 0x48)},
    Row{"Down", "\x1b[B", key(ext, 0x50)},
    Row{"Right", "\x1b[C", key(ext, 0x4D)},
    Row{"Left", "\x1b[D", key(ext, 0x4B)},
    Row{"UpApplication", "\x1bOA", key(ext, 0x48)},
    Row{"DownApplication", "\x1bOB", key(ext, 0x50)},
    Row{"RightApplication", "\x1bOC", key(ext, 0x4D)},
    Row{"LeftApplication", "\x1bOD", key(ext, 0x4B)},
    Row{"Home", "\x1b[H", key(ext, 0x47)},
    Row{"End", "\x1b[F", key(ext, 0x4F)},
    Row{"HomeApplication", "\x1bOH", key(ext, 0x47)},
    Row{"EndApplication", "\x1bOF", key(ext, 0x4F)},
    Row{"HomeTilde1", "\x1b[1~", key(ext, 0x47)},
    Row{"EndTilde4", "\x1b[4~", key(ext, 0x4F)},
    Row{"HomeTilde7", "\x1b[7~", key(ext, 0x47)},
    Row{"EndTilde8", "\x1b[8~", key(ext, 0x4F)},
    Row{"Insert", "\x1b[2~", key(ext, 0x52)},
    Row{"Delete", "\x1b[3~", key(ext, 0x53)},
    Row{"PageUp", "\x1b[5~", key(ext, 0x49)},
    Row{"PageDown", "\x1b[6~", key(ext, 0x51)},
    Row{"ShiftTab", "\x1b[Z", key(fn, 0x0F)}), named_rows::name<Row>); // also SCO's Shift+F2

INSTANTIATE_TEST_SUITE_P(FunctionKeys, Decode, testing::Values(
    Row{"F1", "\x1bOP", key(fn, 0x3B)},
    Row{"F2", "\x1bOQ", key(fn, 0x3C)},
    Row{"F3", "\x1bOR", key(fn, 0x3D)},
    Row{"F4", "\x1bOS", key(fn, 0x3E)},
    Row{"F1LinuxConsole", "\x1b[[A", key(fn, 0x3B)},
    Row{"F4LinuxConsole", "\x1b[[D", key(fn, 0x3E)},
    Row{"F1CsiForm", "\x1b[P", key(fn, 0x3B)}, // ESC [ P .. S are also SCO's F4..F7
    Row{"F2CsiForm", "\x1b[Q", key(fn, 0x3C)},
    Row{"F3CsiForm", "\x1b[R", key(fn, 0x3D)},
    Row{"F4CsiForm", "\x1b[S", key(fn, 0x3E)},
    Row{"F5LinuxConsole", "\x1b[[E", key(fn, 0x3F)},
    Row{"F1Rxvt", "\x1b[11~", key(fn, 0x3B)},
    Row{"F2Rxvt", "\x1b[12~", key(fn, 0x3C)},
    Row{"F3Rxvt", "\x1b[13~", key(fn, 0x3D)},
    Row{"F4Rxvt", "\x1b[14~", key(fn, 0x3E)},
    Row{"F5", "\x1b[15~", key(fn, 0x3F)},
    Row{"F6", "\x1b[17~", key(fn, 0x40)},
    Row{"F7", "\x1b[18~", key(fn, 0x41)},
    Row{"F8", "\x1b[19~", key(fn, 0x42)},
    Row{"F9", "\x1b[20~", key(fn, 0x43)},
    Row{"F10", "\x1b[21~", key(fn, 0x44)},
    Row{"F11", "\x1b[23~", key(ext, 0x85)},
    Row{"F12", "\x1b[24~", key(ext, 0x86)}), named_rows::name<Row>);

INSTANTIATE_TEST_SUITE_P(WithModifiers, Decode, testing::Values(
    Row{"CtrlUp", "\x1b[1;5A", key(ext, 0x8D)},
    Row{"CtrlDown", "\x1b[1;5B", key(ext, 0x91)},
    Row{"CtrlLeft", "\x1b[1;5D", key(ext, 0x73)},
    Row{"CtrlRight", "\x1b[1;5C", key(ext, 0x74)},
    Row{"ShiftUpIsUp", "\x1b[1;2A", key(ext, 0x48)},
    Row{"AltLeft", "\x1b[1;3D", key(fn, 0x9B)},
    Row{"CtrlAltUpTakesAlt", "\x1b[1;7A", key(fn, 0x98)},
    Row{"MetaUpIsAlt", "\x1b[1;9A", key(fn, 0x98)},
    Row{"CtrlHome", "\x1b[1;5H", key(ext, 0x77)},
    Row{"CtrlEnd", "\x1b[1;5F", key(ext, 0x75)},
    Row{"CtrlPageUp", "\x1b[5;5~", key(ext, 0x84)},
    Row{"CtrlPageDown", "\x1b[6;5~", key(ext, 0x76)},
    Row{"CtrlInsert", "\x1b[2;5~", key(ext, 0x92)},
    Row{"CtrlDelete", "\x1b[3;5~", key(ext, 0x93)},
    Row{"AltDelete", "\x1b[3;3~", key(fn, 0xA3)},
    Row{"ShiftF1", "\x1b[1;2P", key(fn, 0x54)},
    Row{"CtrlF1", "\x1b[1;5P", key(fn, 0x5E)},
    Row{"AltF1", "\x1b[1;3P", key(fn, 0x68)},
    Row{"ShiftF1Application", "\x1bO2P", key(fn, 0x54)},
    Row{"ShiftF5", "\x1b[15;2~", key(fn, 0x58)},
    Row{"CtrlF10", "\x1b[21;5~", key(fn, 0x67)},
    Row{"AltF10", "\x1b[21;3~", key(fn, 0x71)},
    Row{"ShiftF11", "\x1b[23;2~", key(ext, 0x87)},
    Row{"CtrlF12", "\x1b[24;5~", key(ext, 0x8A)},
    Row{"AltF12", "\x1b[24;3~", key(ext, 0x8C)},
    Row{"ShiftUpRxvt", "\x1b[a", key(ext, 0x48)}, // ESC [ a .. d are also SCO's Shift+F3..F6
    Row{"ShiftDownRxvt", "\x1b[b", key(ext, 0x50)},
    Row{"ShiftRightRxvt", "\x1b[c", key(ext, 0x4D)},
    Row{"ShiftLeftRxvt", "\x1b[d", key(ext, 0x4B)},
    Row{"CtrlUpRxvt", "\x1bOa", key(ext, 0x8D)},
    Row{"CtrlDownRxvt", "\x1bOb", key(ext, 0x91)},
    Row{"CtrlRightRxvt", "\x1bOc", key(ext, 0x74)},
    Row{"CtrlLeftRxvt", "\x1bOd", key(ext, 0x73)},
    Row{"CtrlInsertRxvt", "\x1b[2^", key(ext, 0x92)},
    Row{"CtrlShiftDeleteRxvt", "\x1b[3@", key(ext, 0x93)},
    Row{"AltUpRxvt", "\x1b\x1b[A", key(fn, 0x98)},
    Row{"AltF1Rxvt", "\x1b\x1bOP", key(fn, 0x68)},
    Row{"KittyLockBitsIgnored", "\x1b[1;133A", key(ext, 0x8D)}), named_rows::name<Row>);

// Every key that has codes on the PC console, plain and with Shift, Ctrl and Alt, in xterm's forms:
// ESC [ n ; m ~ or ESC [ 1 ; m final, where m is 1 + the modifier bits (Shift 1, Alt 2, Ctrl 4).
struct PcKey {
    const char* name;
    std::string plain;  // the key unmodified
    std::string before; // the modified form, up to the modifier parameter
    char final;
    std::array<Key, 4> codes; // plain, Shift, Ctrl, Alt
};

std::vector<Row> pc_key_rows()
{
    const std::vector<PcKey> table = {
        // name        plain         before      final   plain          Shift          Ctrl           Alt
        {"F1",         "\x1bOP",     "\x1b[1;",  'P', {{{0x00, 0x3B}, {0x00, 0x54}, {0x00, 0x5E}, {0x00, 0x68}}}},
        {"F2",         "\x1bOQ",     "\x1b[1;",  'Q', {{{0x00, 0x3C}, {0x00, 0x55}, {0x00, 0x5F}, {0x00, 0x69}}}},
        {"F3",         "\x1bOR",     "\x1b[1;",  'R', {{{0x00, 0x3D}, {0x00, 0x56}, {0x00, 0x60}, {0x00, 0x6A}}}},
        {"F4",         "\x1bOS",     "\x1b[1;",  'S', {{{0x00, 0x3E}, {0x00, 0x57}, {0x00, 0x61}, {0x00, 0x6B}}}},
        {"F5",         "\x1b[15~",   "\x1b[15;", '~', {{{0x00, 0x3F}, {0x00, 0x58}, {0x00, 0x62}, {0x00, 0x6C}}}},
        {"F6",         "\x1b[17~",   "\x1b[17;", '~', {{{0x00, 0x40}, {0x00, 0x59}, {0x00, 0x63}, {0x00, 0x6D}}}},
        {"F7",         "\x1b[18~",   "\x1b[18;", '~', {{{0x00, 0x41}, {0x00, 0x5A}, {0x00, 0x64}, {0x00, 0x6E}}}},
        {"F8",         "\x1b[19~",   "\x1b[19;", '~', {{{0x00, 0x42}, {0x00, 0x5B}, {0x00, 0x65}, {0x00, 0x6F}}}},
        {"F9",         "\x1b[20~",   "\x1b[20;", '~', {{{0x00, 0x43}, {0x00, 0x5C}, {0x00, 0x66}, {0x00, 0x70}}}},
        {"F10",        "\x1b[21~",   "\x1b[21;", '~', {{{0x00, 0x44}, {0x00, 0x5D}, {0x00, 0x67}, {0x00, 0x71}}}},
        {"F11",        "\x1b[23~",   "\x1b[23;", '~', {{{0xE0, 0x85}, {0xE0, 0x87}, {0xE0, 0x89}, {0xE0, 0x8B}}}},
        {"F12",        "\x1b[24~",   "\x1b[24;", '~', {{{0xE0, 0x86}, {0xE0, 0x88}, {0xE0, 0x8A}, {0xE0, 0x8C}}}},
        {"Up",         "\x1b[A",     "\x1b[1;",  'A', {{{0xE0, 0x48}, {0xE0, 0x48}, {0xE0, 0x8D}, {0x00, 0x98}}}},
        {"Down",       "\x1b[B",     "\x1b[1;",  'B', {{{0xE0, 0x50}, {0xE0, 0x50}, {0xE0, 0x91}, {0x00, 0xA0}}}},
        {"Right",      "\x1b[C",     "\x1b[1;",  'C', {{{0xE0, 0x4D}, {0xE0, 0x4D}, {0xE0, 0x74}, {0x00, 0x9D}}}},
        {"Left",       "\x1b[D",     "\x1b[1;",  'D', {{{0xE0, 0x4B}, {0xE0, 0x4B}, {0xE0, 0x73}, {0x00, 0x9B}}}},
        {"Home",       "\x1b[H",     "\x1b[1;",  'H', {{{0xE0, 0x47}, {0xE0, 0x47}, {0xE0, 0x77}, {0x00, 0x97}}}},
        {"End",        "\x1b[F",     "\x1b[1;",  'F', {{{0xE0, 0x4F}, {0xE0, 0x4F}, {0xE0, 0x75}, {0x00, 0x9F}}}},
        {"PageUp",     "\x1b[5~",    "\x1b[5;",  '~', {{{0xE0, 0x49}, {0xE0, 0x49}, {0xE0, 0x84}, {0x00, 0x99}}}},
        {"PageDown",   "\x1b[6~",    "\x1b[6;",  '~', {{{0xE0, 0x51}, {0xE0, 0x51}, {0xE0, 0x76}, {0x00, 0xA1}}}},
        {"Insert",     "\x1b[2~",    "\x1b[2;",  '~', {{{0xE0, 0x52}, {0xE0, 0x52}, {0xE0, 0x92}, {0x00, 0xA2}}}},
        {"Delete",     "\x1b[3~",    "\x1b[3;",  '~', {{{0xE0, 0x53}, {0xE0, 0x53}, {0xE0, 0x93}, {0x00, 0xA3}}}},
        {"ShiftTab",   "\x1b[Z",     "\x1b[1;",  'Z', {{{0x00, 0x0F}, {0x00, 0x0F}, {0x00, 0x0F}, {0x00, 0x0F}}}},
    };
    const std::string modifiers[] = {"", "Shift", "Ctrl", "Alt"};
    const char parameters[] = {0, '2', '5', '3'};
    std::vector<Row> rows;
    for (const PcKey& k : table)
        for (std::size_t m = 0; m < 4; ++m) {
            const std::string bytes = m == 0 ? k.plain : k.before + parameters[m] + k.final;
            rows.push_back({modifiers[m] + k.name, bytes, key(k.codes[m].code, k.codes[m].second)});
        }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(PcKeys, Decode, testing::ValuesIn(pc_key_rows()), named_rows::name<Row>);

// The keypad in application mode, ESC O and a final for each key: each key types what it types on the
// PC console's keypad with Num Lock on. The = and , keys are other keyboards' (a Mac's, a VT220's).
INSTANTIATE_TEST_SUITE_P(ApplicationKeypad, Decode, testing::Values(
    Row{"Enter", "\x1bOM", key('\r')},
    Row{"Equals", "\x1bOX", key('=')}, // also PuTTY's F9 in its VT100+ mode
    Row{"Multiply", "\x1bOj", key('*')},
    Row{"Plus", "\x1bOk", key('+')},
    Row{"Comma", "\x1bOl", key(',')},
    Row{"Minus", "\x1bOm", key('-')},
    Row{"Decimal", "\x1bOn", key('.')},
    Row{"Divide", "\x1bOo", key('/')},
    Row{"Digit0", "\x1bOp", key('0')},
    Row{"Digit1", "\x1bOq", key('1')},
    Row{"Digit2", "\x1bOr", key('2')},
    Row{"Digit3", "\x1bOs", key('3')},
    Row{"Digit4", "\x1bOt", key('4')},
    Row{"Digit5", "\x1bOu", key('5')},
    Row{"Digit6", "\x1bOv", key('6')},
    Row{"Digit7", "\x1bOw", key('7')}, // also PuTTY's End in its rxvt Home and End mode
    Row{"Digit8", "\x1bOx", key('8')},
    Row{"Digit9", "\x1bOy", key('9')}), named_rows::name<Row>);

// kitty's keypad codes, 57399 to 57427: its characters, and its navigation keys as the PC keypad's
// with Num Lock off (prefix 0).
std::vector<Row> kitty_keypad_rows()
{
    const std::vector<Step> table = {
        key('0'), key('1'), key('2'), key('3'), key('4'), key('5'), key('6'), key('7'), key('8'), key('9'),
        key('.'), key('/'), key('*'), key('-'), key('+'), key('\r'), key('='), key(','),
        key(0x00, 0x4B), key(0x00, 0x4D), key(0x00, 0x48), key(0x00, 0x50), // left right up down
        key(0x00, 0x49), key(0x00, 0x51), key(0x00, 0x47), key(0x00, 0x4F), // pgup pgdn home end
        key(0x00, 0x52), key(0x00, 0x53),                                   // insert delete
        skip(),                                                             // begin (keypad 5)
    };
    std::vector<Row> rows;
    for (std::size_t k = 0; k < table.size(); ++k) {
        const std::string code = std::to_string(57399 + k);
        rows.push_back({"Code" + code, "\x1b[" + code + "u", table[k]});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(KittyKeypad, Decode, testing::ValuesIn(kitty_keypad_rows()), named_rows::name<Row>);

// rxvt and urxvt: F13..F20 as Shift+F3..F10 (the Linux console's Shift+F1..F8 send the same), and
// the $ ^ @ finals for Shift, Ctrl and Ctrl+Shift with every number.
INSTANTIATE_TEST_SUITE_P(Rxvt, Decode, testing::Values(
    Row{"ShiftF3", "\x1b[25~", key(fn, 0x56)},
    Row{"LinuxConsoleShiftF1ReadAsShiftF3", "\x1b[25~", key(fn, 0x56)},
    Row{"LinuxConsoleShiftF8ReadAsShiftF10", "\x1b[34~", key(fn, 0x5D)},
    Row{"ShiftF4", "\x1b[26~", key(fn, 0x57)},
    Row{"ShiftF5", "\x1b[28~", key(fn, 0x58)},
    Row{"ShiftF6OrMenu", "\x1b[29~", key(fn, 0x59)},
    Row{"ShiftF7", "\x1b[31~", key(fn, 0x5A)},
    Row{"ShiftF8", "\x1b[32~", key(fn, 0x5B)},
    Row{"ShiftF9", "\x1b[33~", key(fn, 0x5C)},
    Row{"ShiftF10", "\x1b[34~", key(fn, 0x5D)},
    Row{"ShiftF9Dollar", "\x1b[20$", key(fn, 0x5C)},
    Row{"CtrlShiftF3", "\x1b[25^", key(fn, 0x60)},
    Row{"CtrlShiftF5At", "\x1b[28@", key(fn, 0x62)},
    Row{"CtrlF5", "\x1b[15^", key(fn, 0x62)},
    Row{"ShiftHome", "\x1b[7$", key(ext, 0x47)},
    Row{"ShiftEnd", "\x1b[8$", key(ext, 0x4F)},
    Row{"ShiftInsert", "\x1b[2$", key(ext, 0x52)},
    Row{"ShiftDelete", "\x1b[3$", key(ext, 0x53)},
    Row{"ShiftPageUp", "\x1b[5$", key(ext, 0x49)},
    Row{"ShiftPageDown", "\x1b[6$", key(ext, 0x51)},
    Row{"ShiftF11", "\x1b[23$", key(ext, 0x87)},
    Row{"ShiftF12", "\x1b[24$", key(ext, 0x88)},
    Row{"AltShiftHome", "\x1b\x1b[7$", key(fn, 0x97)},
    Row{"ShiftFormWaits", "\x1b[7", more()},
    Row{"DollarInAModeReportIsNoKey", "\x1b[4;2$y", skip()},
    Row{"DollarAfterAnUnknownNumber", "\x1b[99$y", skip()}), named_rows::name<Row>);

// st with the keypad not in application mode, as a program that never asks for it meets it.
INSTANTIATE_TEST_SUITE_P(St, Decode, testing::Values(
    Row{"Insert", "\x1b[4h", key(ext, 0x52)},
    Row{"CtrlInsert", "\x1b[L", key(ext, 0x92)}, // also SCO's Insert
    Row{"ShiftHome", "\x1b[2J", key(ext, 0x47)},
    Row{"ShiftEnd", "\x1b[K", key(ext, 0x4F)},
    Row{"CtrlEnd", "\x1b[J", key(ext, 0x75)},
    Row{"ShiftDelete", "\x1b[2K", key(ext, 0x53)},
    Row{"DeleteIsF1", "\x1b[P", key(fn, 0x3B)}, // also the Linux kernel's own keymap's Pause
    Row{"CtrlDeleteWaitsForAMouseReport", "\x1b[M", more()},
    Row{"CtrlDeleteAlone", "\x1b[M", key(ext, 0x93), then_silence}, // also SCO's F1
    Row{"CtrlDeleteThenKeys", "\x1b[Mab", first(3, key(ext, 0x93)), then_silence},
    Row{"OtherModeNumberIsAnUnknownKey", "\x1b[3h", unknown_key()}), named_rows::name<Row>);

// SCO keyboards (PuTTY's SCO mode; terminfo's scoansi, cons25 and putty-sco): ESC [ and one final for
// F1..F12, plain, with Shift, with Ctrl and with Ctrl+Shift, and Alt as an Escape before them. The PC
// console's Ctrl wins over Shift.
INSTANTIATE_TEST_SUITE_P(Sco, Decode, testing::Values(
    Row{"F2", "\x1b[N", key(fn, 0x3C)},
    Row{"F8", "\x1b[T", key(fn, 0x42)},
    Row{"F9", "\x1b[U", key(fn, 0x43)},
    Row{"F10", "\x1b[V", key(fn, 0x44)},
    Row{"F11", "\x1b[W", key(ext, 0x85)},
    Row{"F12", "\x1b[X", key(ext, 0x86)},
    Row{"ShiftF1", "\x1b[Y", key(fn, 0x54)},
    Row{"ShiftF7", "\x1b[e", key(fn, 0x5A)},
    Row{"ShiftF8", "\x1b[f", key(fn, 0x5B)},
    Row{"ShiftF9", "\x1b[g", key(fn, 0x5C)},
    Row{"ShiftF10", "\x1b[h", key(fn, 0x5D)},
    Row{"ShiftF11", "\x1b[i", key(ext, 0x87)},
    Row{"ShiftF12", "\x1b[j", key(ext, 0x88)},
    Row{"CtrlF1", "\x1b[k", key(fn, 0x5E)},
    Row{"CtrlF2", "\x1b[l", key(fn, 0x5F)},
    Row{"CtrlF3", "\x1b[m", key(fn, 0x60)},
    Row{"CtrlF4", "\x1b[n", key(fn, 0x61)},
    Row{"CtrlF5", "\x1b[o", key(fn, 0x62)},
    Row{"CtrlF6", "\x1b[p", key(fn, 0x63)},
    Row{"CtrlF7", "\x1b[q", key(fn, 0x64)},
    Row{"CtrlF8", "\x1b[r", key(fn, 0x65)},
    Row{"CtrlF9", "\x1b[s", key(fn, 0x66)},
    Row{"CtrlF10", "\x1b[t", key(fn, 0x67)},
    Row{"CtrlF11", "\x1b[u", key(ext, 0x89)}, // kitty sends no CSI u without a code
    Row{"CtrlF12", "\x1b[v", key(ext, 0x8A)},
    Row{"CtrlShiftF1", "\x1b[w", key(fn, 0x5E)},
    Row{"CtrlShiftF2", "\x1b[x", key(fn, 0x5F)},
    Row{"CtrlShiftF3", "\x1b[y", key(fn, 0x60)},
    Row{"CtrlShiftF4", "\x1b[z", key(fn, 0x61)},
    Row{"CtrlShiftF5", "\x1b[@", key(fn, 0x62)},
    // ESC [ [ and a letter is the Linux console's F1..F5; without a letter, SCO's Ctrl+Shift+F6.
    Row{"CtrlShiftF6", "\x1b[[", key(fn, 0x63), then_silence},
    Row{"CtrlShiftF6BeforeAnotherByte", "\x1b[[x", first(3, key(fn, 0x63))},
    // A byte from 0x80 on is no letter, whether char is signed or not: 0xC1 is 'A' with the top bit
    // set, and 0xFF is -1 as a signed char.
    Row{"CtrlShiftF6BeforeAHighByte", "\x1b[[\xc1", first(3, key(fn, 0x63))},
    Row{"CtrlShiftF6BeforeTheLowestHighByte", "\x1b[[\x80", first(3, key(fn, 0x63))},
    Row{"CtrlShiftF6BeforeTheHighestByte", "\x1b[[\xff", first(3, key(fn, 0x63))},
    Row{"AltCtrlShiftF6BeforeAHighByte", "\x1b\x1b[[\xc5", first(4, key(fn, 0x6D))},
    Row{"CtrlShiftF7", "\x1b[\\", key(fn, 0x64)},
    Row{"CtrlShiftF8", "\x1b[]", key(fn, 0x65)},
    Row{"CtrlShiftF9", "\x1b[^", key(fn, 0x66)},
    Row{"CtrlShiftF10", "\x1b[_", key(fn, 0x67)},
    Row{"CtrlShiftF11", "\x1b[`", key(ext, 0x89)},
    Row{"CtrlShiftF12", "\x1b[{", key(ext, 0x8A)},
    Row{"AltF2", "\x1b\x1b[N", key(fn, 0x69)},
    Row{"AltCtrlShiftF6", "\x1b\x1b[[", key(fn, 0x6D), then_silence},
    // SCO sends no modifier field: with one, these finals are no table's.
    Row{"F2WithAModifierField", "\x1b[1;5N", unknown_key()}), named_rows::name<Row>);

// PuTTY's VT100+ function keys: F1..F4 ESC O P .. S, F5..F12 ESC O T .. [ but for F9, and Alt as an
// Escape before them.
INSTANTIATE_TEST_SUITE_P(PuttyVt100Plus, Decode, testing::Values(
    Row{"F5", "\x1bOT", key(fn, 0x3F)},
    Row{"F6", "\x1bOU", key(fn, 0x40)},
    Row{"F7", "\x1bOV", key(fn, 0x41)},
    Row{"F8", "\x1bOW", key(fn, 0x42)},
    Row{"F10", "\x1bOY", key(fn, 0x44)},
    Row{"F11", "\x1bOZ", key(ext, 0x85)},
    Row{"F12", "\x1bO[", key(ext, 0x86)},
    Row{"AltF12", "\x1b\x1bO[", key(ext, 0x8C)}), named_rows::name<Row>);

// mintty: Ctrl+Tab, and the keypad's keys with a modifier, ESC [ 1 ; m and the application keypad's
// final. With Ctrl they give the PC console's codes for the keypad with Ctrl, prefix 0; a key with no
// such code, and Alt (winning over Ctrl), give what the key types.
INSTANTIATE_TEST_SUITE_P(Mintty, Decode, testing::Values(
    Row{"CtrlTab", "\x1b[1;5I", key(fn, 0x94)},
    Row{"CtrlShiftTab", "\x1b[1;6I", key(fn, 0x94)},
    Row{"CtrlKeypadMultiply", "\x1b[1;5j", key(fn, 0x96)},
    Row{"CtrlKeypadPlus", "\x1b[1;5k", key(fn, 0x90)},
    Row{"CtrlKeypadComma", "\x1b[1;5l", key(',')},
    Row{"CtrlKeypadMinus", "\x1b[1;5m", key(fn, 0x8E)},
    Row{"CtrlKeypadDecimal", "\x1b[1;5n", key(fn, 0x93)},
    Row{"CtrlKeypadDivide", "\x1b[1;5o", key(fn, 0x95)},
    Row{"CtrlKeypad0", "\x1b[1;5p", key(fn, 0x92)},
    Row{"CtrlKeypad1", "\x1b[1;5q", key(fn, 0x75)},
    Row{"CtrlKeypad2", "\x1b[1;5r", key(fn, 0x91)},
    Row{"CtrlKeypad3", "\x1b[1;5s", key(fn, 0x76)},
    Row{"CtrlKeypad4", "\x1b[1;5t", key(fn, 0x73)},
    Row{"CtrlKeypad5", "\x1b[1;5u", key(fn, 0x8F)},
    Row{"CtrlKeypad6", "\x1b[1;5v", key(fn, 0x74)},
    Row{"CtrlKeypad7", "\x1b[1;5w", key(fn, 0x77)},
    Row{"CtrlKeypad8", "\x1b[1;5x", key(fn, 0x8D)},
    Row{"CtrlKeypad9", "\x1b[1;5y", key(fn, 0x84)},
    Row{"CtrlShiftKeypad8", "\x1b[1;6x", key(fn, 0x8D)},
    Row{"ShiftKeypadPlus", "\x1b[1;2k", key('+')},
    Row{"AltKeypadPlus", "\x1b[1;3k", key('+')},
    Row{"CtrlAltKeypad8TakesAlt", "\x1b[1;7x", key('8')}), named_rows::name<Row>);

// Keypad 5 with Num Lock off has no code on the PC console: no key press, in each terminal's form.
INSTANTIATE_TEST_SUITE_P(Keypad5, Decode, testing::Values(
    Row{"Xterm", "\x1b[E", skip()},
    Row{"XtermWithCtrl", "\x1b[1;5E", skip()},
    Row{"Application", "\x1bOE", skip()},
    Row{"LinuxConsole", "\x1b[G", skip()}, // also SCO's PgDn
    Row{"Kitty", "\x1b[57427u", skip()}), named_rows::name<Row>);

// kitty's keyboard protocol (also foot, WezTerm, Ghostty, tmux's extended keys): the same codes as
// the legacy encoding gives the same key; the PC console's where it has none.
INSTANTIATE_TEST_SUITE_P(KittyProtocol, Decode, testing::Values(
    Row{"Escape", "\x1b[27u", key(esc_code)},
    Row{"Enter", "\x1b[13u", key('\r')},
    Row{"Tab", "\x1b[9u", key('\t')},
    Row{"Backspace", "\x1b[127u", key(0x7f)},
    Row{"Letter", "\x1b[97u", key('a')},
    Row{"NonAsciiCharacter", "\x1b[228u", key(0xE4)},
    Row{"CtrlLetter", "\x1b[97;5u", key(1)},
    Row{"CtrlShiftLetter", "\x1b[97;6u", key(1)},
    Row{"CtrlAltLetter", "\x1b[122;7u", key(0x1a)},
    Row{"CtrlBracket", "\x1b[91;5u", key(0x1b)},
    Row{"CtrlSpace", "\x1b[32;5u", key(0)},
    Row{"CtrlDigitStaysTheDigit", "\x1b[49;5u", key('1')},
    Row{"AltLetter", "\x1b[97;3u", key('a')},
    Row{"ShiftLetter", "\x1b[97;2u", key('A')},
    Row{"ShiftWithShiftedKey", "\x1b[49:33;2u", key('!')},
    Row{"ShiftWithBaseKeyOnly", "\x1b[97::97;2u", key('A')},
    Row{"TextField", "\x1b[97;2;65u", key('A')},
    Row{"TextFieldOfSeveralCharactersIsTheKeysOwn", "\x1b[97;1;97:98:99u", key('a')},
    Row{"LockBitsIgnored", "\x1b[97;193u", key('a')},
    Row{"ZeroCode", "\x1b[0u", skip()},
    Row{"EmptyCodeWithText", "\x1b[;;97u", skip()},
    Row{"AltEscape", "\x1b[27;3u", key(esc_code)},
    Row{"CtrlEnter", "\x1b[13;5u", key('\n')},
    Row{"ShiftEnter", "\x1b[13;2u", key('\r')},
    Row{"CtrlTab", "\x1b[9;5u", key(fn, 0x94)},
    Row{"ShiftTab", "\x1b[9;2u", key(fn, 0x0F)},
    Row{"CtrlBackspace", "\x1b[127;5u", key(0x08)},
    Row{"Press", "\x1b[97;1:1u", key('a')},
    Row{"Repeat", "\x1b[97;1:2u", key('a')},
    Row{"Release", "\x1b[97;1:3u", skip()},
    Row{"EnterRelease", "\x1b[13;1:3u", skip()},
    Row{"UpRelease", "\x1b[1;1:3A", skip()},
    Row{"CtrlUpRepeat", "\x1b[1;5:2A", key(ext, 0x8D)},
    Row{"DeleteRelease", "\x1b[3;1:3~", skip()},
    Row{"F1Release", "\x1b[1;1:3P", skip()},
    Row{"KeypadZero", "\x1b[57399u", key('0')},
    Row{"KeypadNine", "\x1b[57408u", key('9')},
    Row{"KeypadDecimal", "\x1b[57409u", key('.')},
    Row{"KeypadEnter", "\x1b[57414u", key('\r')},
    Row{"KeypadSeparator", "\x1b[57416u", key(',')},
    Row{"KeypadUp", "\x1b[57419u", key(fn, 0x48)},
    Row{"KeypadCtrlHome", "\x1b[57423;5u", key(fn, 0x77)},
    Row{"KeypadDelete", "\x1b[57426u", key(fn, 0x53)},
    Row{"KeypadRelease", "\x1b[57399;1:3u", skip()},
    Row{"CapsLockAlone", "\x1b[57358u", skip()},
    Row{"NumLockAlone", "\x1b[57360u", skip()},
    Row{"Menu", "\x1b[57363u", skip()},
    Row{"F13", "\x1b[57376u", skip()},
    Row{"MediaPlay", "\x1b[57428u", skip()},
    Row{"LeftShiftAlone", "\x1b[57441;2u", skip()},
    Row{"IsoLevel5ShiftAlone", "\x1b[57454u", skip()},
    Row{"OtherPrivateUse", "\x1b[63743u", skip()},
    Row{"Surrogate", "\x1b[55296u", skip()},
    Row{"BeyondUnicode", "\x1b[1114112u", skip()},
    Row{"CtrlQuestionMark", "\x1b[63;5u", key(0x7F)},
    Row{"CtrlAt", "\x1b[64;5u", key(0)},
    Row{"CtrlUnderscore", "\x1b[95;5u", key(0x1F)},
    Row{"ShiftZ", "\x1b[122;2u", key('Z')},
    Row{"ShiftBackspace", "\x1b[127;2u", key(0x7F)},
    Row{"HighestCodePoint", "\x1b[1114111u", key(0x10FFFF)},
    Row{"ShiftedKeyAboveTheCap", "\x1b[97:99999999999999999999;2u", key('A')},
    Row{"FourthSubField", "\x1b[97:98:99:5u", key('a')},
    Row{"FourthField", "\x1b[97;1;97;1u", skip()},
    Row{"LastBeforePrivateUse", "\x1b[57343u", skip()},  // a surrogate
    Row{"FirstPrivateUse", "\x1b[57344u", skip()},
    Row{"FirstAfterPrivateUse", "\x1b[63744u", key(0xF900)},
    // Numbers that a 32-bit long would wrap to a key: 2^32 + 'a' in the code field, and in the text.
    Row{"CodeBeyond32Bits", "\x1b[4294967393u", skip()},
    Row{"TextBeyond32Bits", "\x1b[97;2;4294967362u", key('A')}), named_rows::name<Row>);

// xterm's modifyOtherKeys (and tmux's extended keys in its form): ESC [ 27 ; mods ; code ~.
INSTANTIATE_TEST_SUITE_P(ModifyOtherKeys, Decode, testing::Values(
    Row{"CtrlEnter", "\x1b[27;5;13~", key('\n')},
    Row{"CtrlLetter", "\x1b[27;5;97~", key(1)},
    Row{"ShiftTab", "\x1b[27;2;9~", key(fn, 0x0F)},
    Row{"CtrlTab", "\x1b[27;5;9~", key(fn, 0x94)},
    Row{"AltLetter", "\x1b[27;3;97~", key('a')},
    Row{"ShiftedLetter", "\x1b[27;2;65~", key('A')},
    Row{"ThreeFieldsOtherwiseAreNoKey", "\x1b[26;5;97~", skip()},
    Row{"NoCode", "\x1b[27;5;~", skip()},
    Row{"CodeBeyond32Bits", "\x1b[27;5;4294967393~", skip()}), named_rows::name<Row>); // 2^32 + 'a'

// Terminal strings: replies to queries, read to their end and dropped.
INSTANTIATE_TEST_SUITE_P(TerminalStrings, Decode, testing::Values(
    Row{"OscEndedByBel", "\x1b]11;rgb:1a1a/1a1a/1a1a\x07", skip()},
    Row{"OscEndedByST", "\x1b]11;rgb:1a1a/1a1a/1a1a\x1b\\", skip()},
    Row{"OscThenAKey", "\x1b]10;?\x07x", first(7, skip())},
    Row{"OscEndedAtOnce", "\x1b]\x07", skip()},
    Row{"Dcs", "\x1bP>|XTerm(379)\x1b\\", skip()},
    Row{"DcsIsNotEndedByBel", "\x1bP1$r0m\x07", more()},
    Row{"Apc", "\x1b_Gi=1;OK\x1b\\", skip()},
    Row{"Pm", "\x1b^note\x1b\\", skip()},
    Row{"Sos", "\x1bXtext\x1b\\", skip()},
    Row{"Waits", "\x1b]11;rgb:1a1a", more()},
    Row{"WaitsAtAnEscape", "\x1b]11;rgb:1a1a\x1b", more()},
    Row{"BrokenOffByAnotherEscape", "\x1b]11;rgb\x1b[A", first(8, skip())},
    Row{"CutShortIsAltWithItsIntroducer", "\x1b]11", first(2, key(']')), then_silence},
    Row{"JustTheIntroducerIsAlt", "\x1b]", key(']'), then_silence},
    Row{"AltP", "\x1bP", key('P'), then_silence},
    Row{"AltUnderscore", "\x1b_", key('_'), then_silence},
    // A string kept whole is at most 32 bytes; an unended one of 32 is dropped but for its last byte.
    Row{"EndedAtTheLimit", "\x1b]" + std::string(29, 'Q') + "\x07", skip()},
    Row{"EndedJustBelowTheLimit", "\x1b]" + std::string(28, 'Q') + "\x07", skip()},
    Row{"UnendedAtTheLimitIsDropped", "\x1b]" + std::string(30, 'Q'), first(31, skip())},
    Row{"UnendedJustBelowTheLimitWaits", "\x1b]" + std::string(29, 'Q'), more()}), named_rows::name<Row>);

INSTANTIATE_TEST_SUITE_P(NoKey, Decode, testing::Values(
    Row{"MouseSgr", "\x1b[<0;12;40M", skip()},
    Row{"MouseSgrRelease", "\x1b[<0;12;40m", skip()},
    Row{"MouseX10", "\x1b[M !!", skip()}, // not SCO's F1 and two letters
    Row{"MouseX10Waits", "\x1b[M ", more()},
    Row{"MouseUrxvt", "\x1b[32;12;40M", skip()},
    Row{"FocusIn", "\x1b[I", skip()},  // also SCO's PgUp
    Row{"FocusOut", "\x1b[O", skip()}, // also SCO's F3
    Row{"PasteStart", "\x1b[200~", skip()},
    Row{"PasteEnd", "\x1b[201~", skip()},
    Row{"CursorReport", "\x1b[12;40R", skip()},
    Row{"DeviceAttributes", "\x1b[?62;22c", skip()},
    Row{"SubParameters", "\x1b[1:2A", skip()},
    Row{"Intermediate", "\x1b[1 q", skip()},
    Row{"TooManyParameters", "\x1b[1;2;3A", skip()},
    Row{"FourthField", "\x1b[1;2;3;4A", skip()},
    Row{"IntermediateBeforeAKeysFinal", "\x1b[1 A", skip()},
    Row{"SlashIsAnIntermediate", "\x1b[/A", skip()},
    Row{"DigitAfterAnIntermediate", "\x1b[ 0A", skip()},
    Row{"StatusReply", "\x1b[0n", skip()},
    Row{"StatusReplyMalfunction", "\x1b[3n", skip()},
    Row{"WindowStateReply", "\x1b[1t", skip()},
    Row{"WindowIconifiedReply", "\x1b[2t", skip()},
    Row{"ModifyKeysReply", "\x1b[>4;2m", skip()},
    Row{"KittyFlagsReply", "\x1b[?1u", skip()},
    Row{"ReleaseOfAnUnknownKey", "\x1b[99;1:3~", skip()},
    Row{"ApplicationFormWithANumberBesidesItsModifier", "\x1bO2;5P", skip()}), named_rows::name<Row>);

// A sequence in the shape that keys are sent in (CSI with no private marker and no intermediate byte,
// with at most a number and a modifier field; SS3 and a final) that no table knows: one key press of
// two codes, 0 and 0, which no PC key has.
INSTANTIATE_TEST_SUITE_P(UnknownKeys, Decode, testing::Values(
    Row{"UnknownNumber", "\x1b[99~", unknown_key()},
    Row{"UnknownFinal", "\x1b[1;5Y", unknown_key()},
    Row{"UnknownFinalAlone", "\x1b[|", unknown_key()},
    Row{"UnknownApplication", "\x1bOz", unknown_key()},
    Row{"UnknownApplicationWithModifier", "\x1bO5z", unknown_key()},
    Row{"RxvtCtrlFormWithAModifierField", "\x1b[2;5^", unknown_key()},
    Row{"StatusNumberOfNoReply", "\x1b[5n", unknown_key()}, // 0 and 3 are the replies (NoKey)
    // The ~ table's numbers name keys; no number names none of them, and does not count as 1 (Home).
    Row{"TildeWithoutANumber", "\x1b[~", unknown_key()},
    // 2^32 + 2: Insert, were the number wrapped in a 32-bit long.
    Row{"NumberBeyond32Bits", "\x1b[4294967298~", unknown_key()}), named_rows::name<Row>);

// Parameters at their edges.
INSTANTIATE_TEST_SUITE_P(Parameters, Decode, testing::Values(
    Row{"EmptyModifierField", "\x1b[1;A", key(ext, 0x48)},
    Row{"EmptyFirstNumber", "\x1b[;5A", key(ext, 0x8D)},
    Row{"EmptyFirstNumberApplication", "\x1bO;5A", key(ext, 0x8D)},
    Row{"ModifierInApplicationForm", "\x1bO5A", key(ext, 0x8D)},
    Row{"EveryModifierInApplicationForm", "\x1bO1;16A", key(fn, 0x98)},
    Row{"LinuxConsoleFormWaits", "\x1b[[", more()}), named_rows::name<Row>);
// clang-format on

// --- The wait for the rest: which of the two the bytes held call for --------------------------------

// Which wait a row's undecided bytes call for: a lone Escape's, or the longer one of a key begun.
enum class Wait : bool { lone_escape, begun };

struct WaitRow {
    std::string name;
    std::string held;
    Wait wait;
};

// Returns the wait that keys::wait_after() gives for `held`, by name.
Wait wait_for(const std::string& held)
{
    const std::chrono::milliseconds w = keys::wait_after(key_stream::bytes(held));
    EXPECT_TRUE(w == keys::escape_wait || w == keys::sequence_wait) << w.count() << " ms";
    return w == keys::sequence_wait ? Wait::begun : Wait::lone_escape;
}

class WaitAfter : public testing::TestWithParam<WaitRow> {};

TEST_P(WaitAfter, Bytes)
{
    EXPECT_EQ(wait_for(GetParam().held), GetParam().wait);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, WaitAfter, testing::Values(
    WaitRow{"LoneEscape",           "\x1b",             Wait::lone_escape},
    WaitRow{"EscapeTwice",          "\x1b\x1b",         Wait::lone_escape},
    WaitRow{"CsiBegun",             "\x1b[",            Wait::begun},
    WaitRow{"CsiWithParameters",    "\x1b[1;",          Wait::begun},
    WaitRow{"Ss3Begun",             "\x1bO",            Wait::begun},
    WaitRow{"RxvtAltCsiBegun",      "\x1b\x1b[",        Wait::begun},
    WaitRow{"RxvtAltSs3Begun",      "\x1b\x1bO",        Wait::begun},
    WaitRow{"StringBegun",          "\x1b]11;",         Wait::lone_escape}, // a reply, written whole
    // A character's UTF-8 bytes cut anywhere before its last, alone or after Alt's Escape.
    WaitRow{"TwoBytesAfterTheLead", "\xc3",             Wait::begun},
    WaitRow{"ThreeBytesAfter1",     "\xe2",             Wait::begun},
    WaitRow{"ThreeBytesAfter2",     "\xe2\x82",         Wait::begun},
    WaitRow{"FourBytesAfter1",      "\xf0",             Wait::begun},
    WaitRow{"FourBytesAfter2",      "\xf0\x9f",         Wait::begun},
    WaitRow{"FourBytesAfter3",      "\xf0\x9f\x98",     Wait::begun},
    WaitRow{"HighestAfter3",        "\xf4\x8f\xbf",     Wait::begun},
    WaitRow{"AltTwoBytesAfter2",    "\x1b\xc3",         Wait::begun},
    WaitRow{"AltFourBytesAfter3",   "\x1b\xf0\x9f",     Wait::begun},
    WaitRow{"AltFourBytesAfter4",   "\x1b\xf0\x9f\x98", Wait::begun},
    // Bytes that begin no character, or a lead whose next byte cannot continue it: decided at once.
    WaitRow{"ContinuationAlone",    "\x80",             Wait::lone_escape},
    WaitRow{"OverlongLead",         "\xc1",             Wait::lone_escape},
    WaitRow{"LeadAboveF4",          "\xf5",             Wait::lone_escape},
    WaitRow{"AltContinuation",      "\x1b\xbf",         Wait::lone_escape},
    WaitRow{"OverlongSecondByte",   "\xe0\x80",         Wait::lone_escape},
    WaitRow{"SurrogateSecondByte",  "\xed\xa0",         Wait::lone_escape},
    WaitRow{"BeyondUnicode",        "\xf4\x90",         Wait::lone_escape},
    WaitRow{"LeadThenLetter",       "\xc3" "a",          Wait::lone_escape}), named_rows::name<WaitRow>);
// clang-format on

// Every byte alone and after an Escape: a UTF-8 lead byte (0xC2 to 0xF4) calls for the longer wait, and
// so do [ and O after an Escape; every other byte for the lone Escape's.
TEST(WaitAfter, EachByteAloneAndAfterAnEscape)
{
    for (int b = 0; b <= 0xFF; ++b) {
        const bool lead = b >= 0xC2 && b <= 0xF4;
        const std::string alone(1, char(b));
        EXPECT_EQ(wait_for(alone), lead ? Wait::begun : Wait::lone_escape) << "byte " << b;
        const bool introducer = b == '[' || b == 'O';
        EXPECT_EQ(wait_for("\x1b" + alone), lead || introducer ? Wait::begun : Wait::lone_escape) << "ESC, byte " << b;
    }
}

// --- Streams: what a sequence of bytes becomes, as the terminal layer feeds it ---------------------

struct Stream {
    std::string name;
    std::string bytes;
    std::vector<Key> keys;
};

class Streams : public testing::TestWithParam<Stream> {};

TEST_P(Streams, DecodeToTheseKeysWholeOrByteByByte)
{
    const Stream& s = GetParam();
    for (const key_stream::Result& r :
         {key_stream::decode(key_stream::bytes(s.bytes)), key_stream::decode_bytewise(key_stream::bytes(s.bytes))}) {
        EXPECT_EQ(r.fault, "");
        EXPECT_EQ(r.keys, s.keys);
    }
}

std::string long_parameters(std::size_t n)
{
    std::string p;
    while (p.size() < n)
        p += "1;";
    return p;
}

constexpr Key esc{esc_code, none};
constexpr Key bad{bad_code, none};
Key ch(int c)
{
    return {c, none};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Hostile, Streams, testing::Values(
    Stream{"EndlessParametersThenFinal", "\x1b[" + long_parameters(100000) + "Mab", {ch('a'), ch('b')}},
    Stream{"EndlessParametersCutShort", "\x1b[" + long_parameters(5000), {esc}},
    Stream{"EndlessParametersBrokenOff", "\x1b[" + long_parameters(5000) + "\rx", {esc, ch('\r'), ch('x')}},
    Stream{"JustLongerThanKept", "\x1b[" + std::string(keys::max_sequence, '1') + "~a", {ch('a')}},
    // DEL is no final byte: it breaks off the sequence being dropped, and is a key of its own.
    Stream{"DroppedSequenceBrokenOffByDelete", "\x1b[" + long_parameters(40) + "1\x7fx", {esc, ch(0x7f), ch('x')}},
    // ESC O keeps four parameter bytes (ESC O 1 ; 16 P): a fifth cuts it short, and is a key of its own.
    Stream{"ApplicationSequencePastItsParameters", "\x1bO1;160P", {esc, ch('0'), ch('P')}},
    Stream{"FloodOfEscapes", std::string(1000, '\x1b'), std::vector<Key>(1000, esc)},
    Stream{"EscapesBeforeAltLetter", "\x1b\x1b\x1bx", {esc, esc, ch('x')}},
    // Alt with a key that types a character is one key press, the character, whatever the character.
    Stream{"AltKeysBackToBack", "\x1b\t\x1b\r\x1b\x7f\x1b" "a", {ch('\t'), ch('\r'), ch(0x7f), ch('a')}},
    Stream{"InvalidBytesAreOneKeyEach", "\xff\xfe\x80" "a", {bad, bad, bad, ch('a')}},
    Stream{"Latin1BytesAreOneKeyEach", "\xf1\xc0" "a", {bad, bad, ch('a')}},
    Stream{"FourByteLeadBeforeLetter", "\xf1" "a", {bad, ch('a')}},
    // Not U+110000: a byte below 0x80 continues no character, and is a key of its own.
    Stream{"NothingAboveTheHighestCodePoint", "\xf4\x10\x80\x80", {bad, ch(0x10), bad, bad}},
    Stream{"AltLatin1LettersBackToBack", "\x1b\xe9\x1b\xe8", {bad, bad}},
    Stream{"LeadByteBeforeLetter", "\xe2\x82" "a", {bad, ch('a')}},
    Stream{"LeadByteBeforeEscape", "\xc3\x1b[A", {bad, {0xE0, 0x48}}},
    Stream{"TruncatedAtTheEnd", "a\xf0\x9f\x98", {ch('a'), bad}},
    Stream{"MouseReportsBetweenKeys", "a\x1b[<0;1;1M\x1b[<0;1;1mb\x1b[M !!c", {ch('a'), ch('b'), ch('c')}},
    Stream{"BracketedPaste", "\x1b[200~hi\x1b[201~", {ch('h'), ch('i')}},
    Stream{"FocusEvents", "\x1b[I\x1b[O", {}}), named_rows::name<Stream>);

INSTANTIATE_TEST_SUITE_P(TerminalStrings, Streams, testing::Values(
    Stream{"ReplyThenKey", "\x1b]11;rgb:0000/0000/0000\x1b\\x", {ch('x')}},
    Stream{"RepliesBackToBack", "\x1bP>|VTE(7600)\x1b\\\x1b]10;rgb:ffff/ffff/ffff\x07\x1b_ok\x1b\\a", {ch('a')}},
    Stream{"CutShortIsWhatItsBytesGive", "\x1b]xy", {ch(']'), ch('x'), ch('y')}},
    Stream{"BrokenOffByAKey", "\x1b]11;rgb\x1b[A", {{0xE0, 0x48}}},
    Stream{"FarTooLongThenKey", "\x1b]52;c;" + std::string(5000, 'Q') + "\x07z", {ch('z')}},
    Stream{"FarTooLongEndedByST", "\x1bP" + std::string(5000, 'Q') + "\x1b\\z", {ch('z')}},
    Stream{"FarTooLongBrokenOffByAKey", "\x1b_" + std::string(5000, 'Q') + "\x1b[Bz",
           {{0xE0, 0x50}, ch('z')}},
    Stream{"FarTooLongCutShortIsOneKey", "\x1bP" + std::string(5000, 'Q'), {ch('P')}},
    Stream{"FarTooLongCutShortAtAnEscape", "\x1b]" + std::string(5000, 'Q') + "\x1b", {ch(']')}},
    Stream{"BelDoesNotEndADcs", "\x1bPab\x07" "cd\x1b\\e", {ch('e')}}), named_rows::name<Stream>);

INSTANTIATE_TEST_SUITE_P(Sco, Streams, testing::Values(
    Stream{"KeysBackToBack", "\x1b[N\x1b[[\x1b[[A\x1b[u", {{fn, 0x3C}, {fn, 0x63}, {fn, 0x3B}, {ext, 0x89}}},
    // After ESC [ [, a character beyond ASCII is a key of its own, and so is a byte that begins none.
    Stream{"CharactersAfterCtrlShiftF6", "\x1b[[\xc3\xa4\x1b[[\xc1" "a",
           {{fn, 0x63}, ch(0xE4), {fn, 0x63}, bad, ch('a')}}),
    named_rows::name<Stream>);

INSTANTIATE_TEST_SUITE_P(St, Streams, testing::Values(
    Stream{"CtrlDeleteThenKeys", "\x1b[Ma", {{0xE0, 0x93}, ch('a')}},
    Stream{"MouseReportIsNoKey", "\x1b[M !!a", {ch('a')}}), named_rows::name<Stream>);
// clang-format on

// The decoder holds at most max_pending - 1 bytes undecided: Alt's Escape before the longest sequence it
// keeps.
TEST(Pending, TheLongestUndecidedInputIsJustBelowMaxPending)
{
    keys::Decoder d;
    std::string longest = "\x1b\x1b[" + std::string(keys::max_sequence - 3, '1');
    ASSERT_EQ(longest.size(), keys::max_pending - 1);
    EXPECT_EQ(d.next(key_stream::bytes(longest), false), more());
    longest += '1';
    EXPECT_EQ(d.next(key_stream::bytes(longest), false).kind, Kind::skip);
}

// Input too long to keep, cut short by silence, is one key; what comes after the silence is decoded
// afresh, not dropped as the rest of it.
TEST(Dropping, EndsWithTheSilenceThatCutsItShort)
{
    for (const std::string& endless : {"\x1b[" + long_parameters(200), "\x1b]" + std::string(200, 'Q')}) {
        keys::Decoder d;
        std::string held = endless;
        for (Step s = d.next(key_stream::bytes(held), false); s.kind == Kind::skip;
             s = d.next(key_stream::bytes(held), false))
            held.erase(0, s.used);
        const Step cut = d.next(key_stream::bytes(held), true);
        EXPECT_EQ(cut.kind, Kind::key) << testing::PrintToString(cut);
        EXPECT_EQ(cut.used, held.size());
        EXPECT_EQ(d.next(key_stream::bytes("a"), false), first(1, key('a'))) << endless.substr(0, 2);
    }
}

// Keys of many kinds back to back, cut into pieces everywhere, decode as they do whole.
TEST(Streams, AMixOfKeysDecodesTheSameHoweverItIsCut)
{
    const std::vector<Stream> parts = {
        {"letter", "a", {ch('a')}},
        {"up", "\x1b[A", {{ext, 0x48}}},
        {"f1", "\x1bOP", {{fn, 0x3B}}},
        {"linux f5", "\x1b[[E", {{fn, 0x3F}}},
        {"shift f5", "\x1b[15;2~", {{fn, 0x58}}},
        {"alt down", "\x1b\x1b[B", {{fn, 0xA0}}},
        {"euro", "\xe2\x82\xac", {ch(0x20AC)}},
        {"mouse", "\x1b[<0;1;1M", {}},
        {"alt x", "\x1bx", {ch('x')}},
        {"ctrl left", "\x1b[1;5D", {{ext, 0x73}}},
        {"rxvt shift home", "\x1b[7$", {{ext, 0x47}}},
        {"kitty ctrl a", "\x1b[97;5u", {ch(1)}},
        {"kitty release", "\x1b[97;1:3u", {}},
        {"reply", "\x1b]11;rgb:0/0/0\x07", {}},
        {"modify other keys", "\x1b[27;5;13~", {ch('\n')}},
        {"sco f2", "\x1b[N", {{fn, 0x3C}}},
        {"sco ctrl shift f6", "\x1b[[", {{fn, 0x63}}},
        {"vt100+ f12", "\x1bO[", {{ext, 0x86}}},
        {"mintty ctrl keypad 0", "\x1b[1;5p", {{fn, 0x92}}},
        {"alt tab", "\x1b\t", {ch('\t')}},
        {"unknown key", "\x1b[99~", {{fn, 0x00}}},
        {"alt latin-1 letter", "\x1b\xe9", {bad}},
        {"emoji", "\xf0\x9f\x98\x80", {ch(0x1F600)}},
    };
    std::string all;
    std::vector<Key> expected;
    for (const Stream& s : parts) {
        all += s.bytes;
        expected.insert(expected.end(), s.keys.begin(), s.keys.end());
    }
    const key_stream::Result whole = key_stream::decode(key_stream::bytes(all));
    ASSERT_EQ(whole.fault, "");
    ASSERT_EQ(whole.keys, expected);
    for (std::size_t a = 1; a < all.size(); ++a)
        for (std::size_t b = 1; b < 5; ++b) {
            const std::vector<std::size_t> pieces{a, b, a};
            const key_stream::Result split = key_stream::decode(key_stream::bytes(all), pieces);
            EXPECT_EQ(split.fault, "");
            EXPECT_EQ(split.keys, expected) << "pieces " << a << ", " << b;
        }
}

} // namespace
