// The key decoder, by tables: what each byte sequence a terminal sends becomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_stream.hpp"
#include "keys.hpp"

namespace {

using keys::Kind;
using keys::Step;
using key_stream::Codes;

constexpr int none = keys::none;

Step key(int code, std::size_t used, int second = none) { return {Kind::key, used, code, second}; }
Step skip(std::size_t used) { return {Kind::skip, used, none, none}; }
Step more() { return {}; }

struct Row {
    const char* name;
    std::string bytes;
    Step expected;
    bool complete = false; // nothing more will come in time
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

std::string describe(const Step& s)
{
    const char* kinds[] = {"key", "need_more", "skip"};
    return std::string(kinds[int(s.kind)]) + " used=" + std::to_string(s.used) + " code=" + std::to_string(s.code) +
           " second=" + std::to_string(s.second);
}

class Decode : public testing::TestWithParam<Row> {};

TEST_P(Decode, Bytes)
{
    const Row& r = GetParam();
    keys::Decoder d;
    const Step got = d.next(key_stream::bytes(r.bytes), r.complete);
    EXPECT_EQ(got, r.expected) << describe(got);
}

std::string name_of(const testing::TestParamInfo<Row>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Characters, Decode, testing::Values(
    Row{"Letter", "a", key('a', 1)},
    Row{"LetterFollowedByMore", "ab", key('a', 1)},
    Row{"Enter", "\r", key('\r', 1)},
    Row{"Backspace", "\x7f", key(0x7f, 1)},
    Row{"CtrlC", "\x03", key(3, 1)},
    Row{"CtrlZ", "\x1a", key(0x1a, 1)},
    Row{"CtrlSpace", std::string(1, '\0'), key(0, 1)},
    Row{"TwoBytes", "\xc3\xa4", key(0xE4, 2)},
    Row{"ThreeBytes", "\xe2\x82\xac", key(0x20AC, 3)},
    Row{"FourBytes", "\xf0\x9f\x98\x80", key(0x1F600, 4)},
    Row{"HighestCodePoint", "\xf4\x8f\xbf\xbf", key(0x10FFFF, 4)},
    Row{"LeadByteWaits", "\xe2\x82", more()},
    Row{"LeadByteCutShort", "\xe2\x82", key(keys::replacement, 2), true},
    Row{"LeadThenOtherByte", "\xc3" "a", key(keys::replacement, 1)},
    Row{"ContinuationAlone", "\x80", key(keys::replacement, 1)},
    Row{"InvalidByte", "\xff", key(keys::replacement, 1)},
    Row{"OverlongLead", "\xc0\x80", key(keys::replacement, 1)},
    Row{"OverlongThreeBytes", "\xe0\x80\x80", key(keys::replacement, 1)},
    Row{"Surrogate", "\xed\xa0\x80", key(keys::replacement, 1)},
    Row{"BeyondUnicode", "\xf4\x90\x80\x80", key(keys::replacement, 1)},
    Row{"LeadAboveF4", "\xf5\x80", key(keys::replacement, 1)}), name_of);

INSTANTIATE_TEST_SUITE_P(Escape, Decode, testing::Values(
    Row{"AloneWaits", "\x1b", more()},
    Row{"Alone", "\x1b", key(keys::escape, 1), true},
    Row{"Twice", "\x1b\x1b", key(keys::escape, 1), true},
    Row{"AltLetter", "\x1bx", key('x', 2)},
    Row{"AltEnter", "\x1b\r", key('\r', 2)},
    Row{"AltCharacter", "\x1b\xc3\xa4", key(0xE4, 3)},
    Row{"AltCharacterWaits", "\x1b\xc3", more()},
    Row{"BeforeInvalidByte", "\x1b\xff", key(keys::escape, 1)},
    Row{"BeforeEscapeAndLetter", "\x1b\x1bx", key(keys::escape, 1)},
    Row{"AltBracketCutShort", "\x1b[", key('[', 2), true},
    Row{"AltOCutShort", "\x1bO", key('O', 2), true},
    Row{"SequenceWaits", "\x1b[1;", more()},
    Row{"SequenceCutShort", "\x1b[1;", key(keys::escape, 4), true},
    Row{"SequenceBrokenOff", "\x1b[1\r", key(keys::escape, 3)},
    Row{"ApplicationSequenceBrokenOff", "\x1bO1\x03", key(keys::escape, 3)}), name_of);

// The first code and the second, for a key pressed plain.
constexpr int fn = keys::function_prefix;
constexpr int ext = keys::extended_prefix;

INSTANTIATE_TEST_SUITE_P(CursorAndEditingKeys, Decode, testing::Values(
    Row{"Up", "\x1b[A", key(ext, 3, 0x48)},
    Row{"Down", "\x1b[B", key(ext, 3, 0x50)},
    Row{"Right", "\x1b[C", key(ext, 3, 0x4D)},
    Row{"Left", "\x1b[D", key(ext, 3, 0x4B)},
    Row{"UpApplication", "\x1bOA", key(ext, 3, 0x48)},
    Row{"DownApplication", "\x1bOB", key(ext, 3, 0x50)},
    Row{"RightApplication", "\x1bOC", key(ext, 3, 0x4D)},
    Row{"LeftApplication", "\x1bOD", key(ext, 3, 0x4B)},
    Row{"Home", "\x1b[H", key(ext, 3, 0x47)},
    Row{"End", "\x1b[F", key(ext, 3, 0x4F)},
    Row{"HomeApplication", "\x1bOH", key(ext, 3, 0x47)},
    Row{"EndApplication", "\x1bOF", key(ext, 3, 0x4F)},
    Row{"HomeTilde1", "\x1b[1~", key(ext, 4, 0x47)},
    Row{"EndTilde4", "\x1b[4~", key(ext, 4, 0x4F)},
    Row{"HomeTilde7", "\x1b[7~", key(ext, 4, 0x47)},
    Row{"EndTilde8", "\x1b[8~", key(ext, 4, 0x4F)},
    Row{"Insert", "\x1b[2~", key(ext, 4, 0x52)},
    Row{"Delete", "\x1b[3~", key(ext, 4, 0x53)},
    Row{"PageUp", "\x1b[5~", key(ext, 4, 0x49)},
    Row{"PageDown", "\x1b[6~", key(ext, 4, 0x51)},
    Row{"ShiftTab", "\x1b[Z", key(fn, 3, 0x0F)}), name_of);

INSTANTIATE_TEST_SUITE_P(FunctionKeys, Decode, testing::Values(
    Row{"F1", "\x1bOP", key(fn, 3, 0x3B)},
    Row{"F2", "\x1bOQ", key(fn, 3, 0x3C)},
    Row{"F3", "\x1bOR", key(fn, 3, 0x3D)},
    Row{"F4", "\x1bOS", key(fn, 3, 0x3E)},
    Row{"F1LinuxConsole", "\x1b[[A", key(fn, 4, 0x3B)},
    Row{"F4LinuxConsole", "\x1b[[D", key(fn, 4, 0x3E)},
    Row{"F5LinuxConsole", "\x1b[[E", key(fn, 4, 0x3F)},
    Row{"F1Rxvt", "\x1b[11~", key(fn, 5, 0x3B)},
    Row{"F5", "\x1b[15~", key(fn, 5, 0x3F)},
    Row{"F6", "\x1b[17~", key(fn, 5, 0x40)},
    Row{"F7", "\x1b[18~", key(fn, 5, 0x41)},
    Row{"F8", "\x1b[19~", key(fn, 5, 0x42)},
    Row{"F9", "\x1b[20~", key(fn, 5, 0x43)},
    Row{"F10", "\x1b[21~", key(fn, 5, 0x44)},
    Row{"F11", "\x1b[23~", key(ext, 5, 0x85)},
    Row{"F12", "\x1b[24~", key(ext, 5, 0x86)}), name_of);

INSTANTIATE_TEST_SUITE_P(WithModifiers, Decode, testing::Values(
    Row{"CtrlUp", "\x1b[1;5A", key(ext, 6, 0x8D)},
    Row{"CtrlDown", "\x1b[1;5B", key(ext, 6, 0x91)},
    Row{"CtrlLeft", "\x1b[1;5D", key(ext, 6, 0x73)},
    Row{"CtrlRight", "\x1b[1;5C", key(ext, 6, 0x74)},
    Row{"ShiftUpIsUp", "\x1b[1;2A", key(ext, 6, 0x48)},
    Row{"AltLeft", "\x1b[1;3D", key(fn, 6, 0x9B)},
    Row{"CtrlAltUpTakesAlt", "\x1b[1;7A", key(fn, 6, 0x98)},
    Row{"MetaUpIsAlt", "\x1b[1;9A", key(fn, 6, 0x98)},
    Row{"CtrlHome", "\x1b[1;5H", key(ext, 6, 0x77)},
    Row{"CtrlEnd", "\x1b[1;5F", key(ext, 6, 0x75)},
    Row{"CtrlPageUp", "\x1b[5;5~", key(ext, 6, 0x84)},
    Row{"CtrlPageDown", "\x1b[6;5~", key(ext, 6, 0x76)},
    Row{"CtrlInsert", "\x1b[2;5~", key(ext, 6, 0x92)},
    Row{"CtrlDelete", "\x1b[3;5~", key(ext, 6, 0x93)},
    Row{"AltDelete", "\x1b[3;3~", key(fn, 6, 0xA3)},
    Row{"ShiftF1", "\x1b[1;2P", key(fn, 6, 0x54)},
    Row{"CtrlF1", "\x1b[1;5P", key(fn, 6, 0x5E)},
    Row{"AltF1", "\x1b[1;3P", key(fn, 6, 0x68)},
    Row{"ShiftF1Application", "\x1bO2P", key(fn, 4, 0x54)},
    Row{"ShiftF5", "\x1b[15;2~", key(fn, 7, 0x58)},
    Row{"CtrlF10", "\x1b[21;5~", key(fn, 7, 0x67)},
    Row{"AltF10", "\x1b[21;3~", key(fn, 7, 0x71)},
    Row{"ShiftF11", "\x1b[23;2~", key(ext, 7, 0x87)},
    Row{"CtrlF12", "\x1b[24;5~", key(ext, 7, 0x8A)},
    Row{"AltF12", "\x1b[24;3~", key(ext, 7, 0x8C)},
    Row{"ShiftUpRxvt", "\x1b[a", key(ext, 3, 0x48)},
    Row{"CtrlUpRxvt", "\x1bOa", key(ext, 3, 0x8D)},
    Row{"CtrlInsertRxvt", "\x1b[2^", key(ext, 4, 0x92)},
    Row{"CtrlShiftDeleteRxvt", "\x1b[3@", key(ext, 4, 0x93)},
    Row{"AltUpRxvt", "\x1b\x1b[A", key(fn, 4, 0x98)},
    Row{"AltF1Rxvt", "\x1b\x1bOP", key(fn, 4, 0x68)},
    Row{"KittyLockBitsIgnored", "\x1b[1;133A", key(ext, 8, 0x8D)}), name_of);

INSTANTIATE_TEST_SUITE_P(Keypad, Decode, testing::Values(
    Row{"Enter", "\x1bOM", key('\r', 3)},
    Row{"Zero", "\x1bOp", key('0', 3)},
    Row{"Nine", "\x1bOy", key('9', 3)},
    Row{"Plus", "\x1bOk", key('+', 3)}), name_of);

INSTANTIATE_TEST_SUITE_P(NoKey, Decode, testing::Values(
    Row{"MouseSgr", "\x1b[<0;12;40M", skip(11)},
    Row{"MouseSgrRelease", "\x1b[<0;12;40m", skip(11)},
    Row{"MouseX10", "\x1b[M !!", skip(6)},
    Row{"MouseX10Waits", "\x1b[M ", more()},
    Row{"MouseUrxvt", "\x1b[32;12;40M", skip(11)},
    Row{"FocusIn", "\x1b[I", skip(3)},
    Row{"FocusOut", "\x1b[O", skip(3)},
    Row{"PasteStart", "\x1b[200~", skip(6)},
    Row{"PasteEnd", "\x1b[201~", skip(6)},
    Row{"CursorReport", "\x1b[12;40R", skip(8)},
    Row{"DeviceAttributes", "\x1b[?62;22c", skip(9)},
    Row{"UnknownNumber", "\x1b[99~", skip(5)},
    Row{"UnknownFinal", "\x1b[1;5Y", skip(6)},
    Row{"SubParameters", "\x1b[1:2A", skip(6)},
    Row{"Intermediate", "\x1b[1 q", skip(5)},
    Row{"TooManyParameters", "\x1b[1;2;3A", skip(8)},
    Row{"UnknownApplication", "\x1bOz", skip(3)}), name_of);

// --- Streams: what a sequence of bytes becomes, as the terminal layer feeds it ---------------------

struct Stream {
    const char* name;
    std::string bytes;
    std::vector<Codes> keys;
};

void PrintTo(const Stream& s, std::ostream* os) { *os << s.name; }

std::string name_of_stream(const testing::TestParamInfo<Stream>& info) { return info.param.name; }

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

constexpr Codes esc{keys::escape, none};
constexpr Codes bad{keys::replacement, none};
Codes ch(int c) { return {c, none}; }

INSTANTIATE_TEST_SUITE_P(Hostile, Streams, testing::Values(
    Stream{"EndlessParametersThenFinal", "\x1b[" + long_parameters(100000) + "Mab", {ch('a'), ch('b')}},
    Stream{"EndlessParametersCutShort", "\x1b[" + long_parameters(5000), {esc}},
    Stream{"EndlessParametersBrokenOff", "\x1b[" + long_parameters(5000) + "\rx", {esc, ch('\r'), ch('x')}},
    Stream{"JustLongerThanKept", "\x1b[" + std::string(keys::max_sequence, '1') + "~a", {ch('a')}},
    Stream{"FloodOfEscapes", std::string(1000, '\x1b'), std::vector<Codes>(1000, esc)},
    Stream{"EscapesBeforeAltLetter", "\x1b\x1b\x1bx", {esc, esc, ch('x')}},
    Stream{"InvalidBytesAreOneKeyEach", "\xff\xfe\x80" "a", {bad, bad, bad, ch('a')}},
    Stream{"LeadByteBeforeLetter", "\xe2\x82" "a", {bad, ch('a')}},
    Stream{"LeadByteBeforeEscape", "\xc3\x1b[A", {bad, {keys::extended_prefix, 0x48}}},
    Stream{"TruncatedAtTheEnd", "a\xf0\x9f\x98", {ch('a'), bad}},
    Stream{"MouseReportsBetweenKeys", "a\x1b[<0;1;1M\x1b[<0;1;1mb\x1b[M !!c", {ch('a'), ch('b'), ch('c')}},
    Stream{"BracketedPaste", "\x1b[200~hi\x1b[201~", {ch('h'), ch('i')}},
    Stream{"FocusEvents", "\x1b[I\x1b[O", {}}), name_of_stream);

TEST(Streams, EveryKeyOfTheTablesSplitAnywhereDecodesTheSame)
{
    const std::string all = "a\x1b[A\x1bOP\x1b[[E\x1b[15;2~\x1b\x1b[B\xe2\x82\xac\x1b[<0;1;1M\x1bx\x1b[1;5D\xf0\x9f\x98\x80";
    const key_stream::Result whole = key_stream::decode(key_stream::bytes(all));
    ASSERT_EQ(whole.fault, "");
    ASSERT_EQ(whole.keys.size(), 10U);
    for (std::size_t a = 1; a < all.size(); ++a)
        for (std::size_t b = 1; b < 5; ++b) {
            const std::vector<std::size_t> pieces{a, b, a};
            const key_stream::Result split = key_stream::decode(key_stream::bytes(all), pieces);
            EXPECT_EQ(split.fault, "");
            EXPECT_EQ(split.keys, whole.keys) << "pieces " << a << ", " << b;
        }
}

} // namespace
