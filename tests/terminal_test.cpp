// The program at a terminal, as a person meets it: the transcript, the four key waits, which keys end
// them, and what redirection changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "checks.hpp"
#include "escape_wait.hpp"
#include "named_rows.hpp"
#include "pty.hpp"
#include "transcript.hpp"

namespace {

using namespace std::chrono_literals;
using named_rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest's printer finds it by ADL

constexpr const char* program = SELFCALL_EXE;

// Types keys[k] at wait k, once the wait has begun and the screen shows what it should.
void press_at_each_wait(pty::Process& p, const std::vector<std::string>& keys)
{
    for (std::size_t k = 0; k < keys.size(); ++k) {
        ASSERT_TRUE(checks::at_wait(p, k));
        p.type(keys[k]);
    }
}

// --- The whole run ----------------------------------------------------------------------------------

class WholeRun : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WholeRun, PrintsTheTranscriptWaitsFourTimesAndRestoresTheMode)
{
    pty::Process p(program, {.args = GetParam()});
    const termios before = p.mode_at_start();
    for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_TRUE(checks::at_wait(p, k));
        EXPECT_TRUE(checks::holds(p, k));
        p.type(std::string(1, "aZ1 "[k]));
    }
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen()); // exactly: the typed keys were not echoed
    EXPECT_TRUE(checks::mode_is(p, before));
}

INSTANTIATE_TEST_SUITE_P(Arguments, WholeRun,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--help"},
                                         std::vector<std::string>{"-x", "two words", ""}),
                         [](const auto& info) { return "Arguments" + std::to_string(info.param.size()); });

TEST(WholeRun, RestoresAnUnusualModeAsItFoundIt)
{
    pty::Process p(program, {.adjust_mode = [](termios& t) {
                       t.c_lflag &= ~tcflag_t(ECHO | ECHOCTL);
                       t.c_iflag &= ~tcflag_t(IXON);
                       t.c_cc[VINTR] = 0x07;
                   }});
    ASSERT_EQ(p.mode_at_start().c_cc[VINTR], 0x07);
    ASSERT_NO_FATAL_FAILURE(press_at_each_wait(p, {"a", "b", "c", "d"}));
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// The user's mode holding every input flag that raw mode clears: during a wait none of them is left
// to change a key. Enter ends its wait (IGNCR would drop it), ä one (ISTRIP would make two keys of
// it), a byte 0xFF one (PARMRK would double it), Ctrl+J one.
TEST(WholeRun, NoInputFlagOfTheUsersModeChangesAKey)
{
    constexpr tcflag_t flags = IGNCR | INLCR | ISTRIP | PARMRK | BRKINT | ICRNL;
    pty::Process p(program, {.adjust_mode = [](termios& t) { t.c_iflag |= flags; }});
    const std::vector<std::string> keys = {"\r", "\xc3\xa4", "\xff", "\n"};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        ASSERT_TRUE(checks::at_wait(p, k));
        EXPECT_EQ(p.mode().c_iflag & flags, 0U) << "at wait " << k + 1;
        EXPECT_TRUE(checks::holds(p, k));
        p.type(keys[k]);
    }
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// A mode whose reads would return at once or time out (VMIN 0, VTIME set), as some programs leave it:
// each wait still waits for its key.
class ReadTiming : public testing::TestWithParam<int> {};

// How long each wait is watched: the timeout of a read at the largest VTIME of the rows (1, a tenth of
// a second), then as long as checks::holds() watches, so that a wait that such a read ended shows.
constexpr std::chrono::milliseconds past_read_timeout = std::chrono::milliseconds(100) + checks::holding;

TEST_P(ReadTiming, EveryWaitStillWaits)
{
    const int vtime = GetParam();
    pty::Process p(program, {.adjust_mode = [vtime](termios& t) {
                       t.c_cc[VMIN] = 0;
                       t.c_cc[VTIME] = cc_t(vtime);
                   }});
    for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_TRUE(checks::at_wait(p, k));
        EXPECT_TRUE(checks::quiet_for(p, past_read_timeout)) << "wait " << k << " did not wait";
        p.type("k");
    }
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadTiming, testing::Values(0, 1),
                         [](const auto& info) { return "Vtime" + std::to_string(info.param); });

// --- Keys that end one wait -----------------------------------------------------------------------

struct Press {
    const char* name;
    std::string bytes;
};

class OneWait : public testing::TestWithParam<Press> {};

TEST_P(OneWait, EndsExactlyOneWait)
{
    pty::Process p(program);
    for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_TRUE(checks::at_wait(p, k));
        EXPECT_TRUE(checks::holds(p, k)) << "the key before ended two waits";
        p.type(GetParam().bytes);
    }
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OneWait,
    testing::Values(Press{"letter", "q"}, Press{"Enter", "\r"}, Press{"Backspace", "\x7f"}, Press{"CtrlC", "\x03"},
                    Press{"CtrlZ", "\x1a"}, Press{"CtrlBackslash", "\x1c"}, Press{"CtrlS", "\x13"},
                    Press{"CtrlQ", "\x11"}, Press{"CtrlV", "\x16"}, Press{"CtrlD", "\x04"}, Press{"Escape", "\x1b"},
                    Press{"AltX", "\x1bx"}, Press{"AltTab", "\x1b\t"}, Press{"TwoByteCharacter", "\xc3\xa4"},
                    Press{"ThreeByteCharacter", "\xe2\x82\xac"}, Press{"FourByteCharacter", "\xf0\x9f\x98\x80"},
                    Press{"KittyCtrlA", "\x1b[97;5u"}, Press{"ModifyOtherKeysCtrlEnter", "\x1b[27;5;13~"}),
    named_rows::name<Press>);

// --- Keys with two codes --------------------------------------------------------------------------

class TwoCodes : public testing::TestWithParam<Press> {};

TEST_P(TwoCodes, EndTheirWaitAndTheNext)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    p.type(GetParam().bytes); // ends waits 1 and 2
    ASSERT_TRUE(checks::at_wait(p, 2));
    EXPECT_TRUE(checks::holds(p, 2));
    p.type(GetParam().bytes); // ends waits 3 and 4: two presses for the run
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
}

TEST_P(TwoCodes, AtTheLastWaitEndTheRun)
{
    pty::Process p(program);
    ASSERT_NO_FATAL_FAILURE(press_at_each_wait(p, {"a", "b", "c", GetParam().bytes}));
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
    EXPECT_EQ(p.unread_input(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, TwoCodes,
                         testing::Values(Press{"Up", "\x1b[A"}, Press{"UpApplicationMode", "\x1bOA"},
                                         Press{"F1", "\x1bOP"}, Press{"F1LinuxConsole", "\x1b[[A"},
                                         Press{"F5", "\x1b[15~"}, Press{"F12", "\x1b[24~"}, Press{"Delete", "\x1b[3~"},
                                         Press{"CtrlUp", "\x1b[1;5A"}, Press{"ShiftF5", "\x1b[15;2~"},
                                         Press{"AltUpRxvt", "\x1b\x1b[A"}, Press{"ShiftHomeRxvt", "\x1b[7$"},
                                         Press{"CtrlDeleteSt", "\x1b[M"}, Press{"KeypadUpKitty", "\x1b[57419u"},
                                         Press{"F2Sco", "\x1b[N"}, Press{"F5PuttyVt100Plus", "\x1bOT"},
                                         Press{"AKeyNoTableKnows", "\x1b[99~"}),
                         named_rows::name<Press>);

// --- Keys typed before the first wait ------------------------------------------------------------

// The terminal is the program's from its start, before its first line: keys typed while that line
// cannot reach the screen (here the terminal's output is suspended from the start, as a slow link or
// Ctrl+S holds it) are neither echoed, edited nor taken as signals, and each ends one wait. Run as a
// shell runs a job, so that Ctrl+Z would stop it.
class BeforeTheFirstWait : public testing::TestWithParam<Press> {};

TEST_P(BeforeTheFirstWait, KeysAreNeitherEchoedNorEditedNorSignals)
{
    pty::Process p(program, {.as_job = true, .output_suspended = true});
    ASSERT_TRUE(checks::raw_mode(p)) << "the program did not take the terminal before its first line";
    EXPECT_EQ(p.screen(), "");
    p.type(GetParam().bytes); // two keys
    p.suspend_output(false);
    ASSERT_TRUE(checks::at_wait(p, 2));
    EXPECT_TRUE(checks::holds(p, 2)) << "the keys ended more waits than two";
    p.type("xy");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen()); // nothing echoed
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

INSTANTIATE_TEST_SUITE_P(Keys, BeforeTheFirstWait,
                         testing::Values(Press{"LetterThenCtrlC", "k\x03"}, Press{"LetterThenCtrlBackslash", "k\x1c"},
                                         Press{"LetterThenCtrlZ", "k\x1a"}, Press{"LetterThenBackspace", "k\x7f"},
                                         Press{"CtrlSThenLetter", "\x13k"}, Press{"TwoLetters", "kl"}),
                         named_rows::name<Press>);

// --- Keys in one piece ------------------------------------------------------------------------------

// A broken character and a key's whole sequence typed in one piece: the character cut short by the
// Escape is one key, and the sequence after it one key of two codes. Three waits, never four.
TEST(InOnePiece, ABrokenCharacterThenUpEndThreeWaits)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    p.type("\xc3\x1b[A");
    ASSERT_TRUE(checks::at_wait(p, 3));
    EXPECT_TRUE(checks::holds(p, 3));
}

// --- The lone Escape ---------------------------------------------------------------------------------

// Types a lone Escape at the first wait of `p`, and sets `took` to how long it took to end it. A busy
// machine only makes that longer: never shorter than the Escape's wait.
void time_escape_alone(pty::Process& p, std::chrono::steady_clock::duration& took)
{
    const auto start = std::chrono::steady_clock::now();
    p.type("\x1b");
    ASSERT_TRUE(checks::screen_begins(p, transcript::screen_after_wait(0))) << p.screen();
    took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, keys::escape_wait) << "Escape did not wait for the rest of a sequence";
}

// Escape alone ends its wait once a short silence tells it from the start of a sequence: after the
// Escape's wait, and well before a person would notice. A key typed after a pause is a key of its own.
TEST(LoneEscape, EndsItsWaitAfterAShortSilence)
{
    // Long enough for a sequence that a slow link cuts into pieces, short enough to feel instant.
    EXPECT_GE(keys::escape_wait, std::chrono::milliseconds(10));
    EXPECT_LE(keys::escape_wait, std::chrono::milliseconds(200));

    constexpr auto too_long = 2 * keys::escape_wait + std::chrono::milliseconds(150);
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    std::chrono::steady_clock::duration took{};
    ASSERT_NO_FATAL_FAILURE(time_escape_alone(p, took));
    for (int run = 0; run < 4 && took > too_long; ++run) { // too long only if it is so every time
        pty::Process again(program);
        ASSERT_TRUE(checks::at_wait(again, 0));
        std::chrono::steady_clock::duration again_took{};
        ASSERT_NO_FATAL_FAILURE(time_escape_alone(again, again_took));
        took = std::min(took, again_took);
    }
    EXPECT_LE(took, too_long) << "Escape waited too long";

    ASSERT_TRUE(checks::at_wait(p, 1));
    p.type("\x1b");
    ASSERT_TRUE(checks::screen_begins(p, transcript::screen_after_wait(1))); // its wait is over
    p.type("x");                                                             // so this is not Alt+x
    ASSERT_TRUE(checks::at_wait(p, 3));
    EXPECT_TRUE(checks::holds(p, 3));
}

// A whole sequence that arrives in one piece needs no silence: its wait ends at once, well within the
// Escape's wait. The quickest of a few presses counts, so that a busy machine cannot pass for a fault.
TEST(LoneEscape, AWholeSequenceEndsItsWaitWithoutTheEscapesSilence)
{
    for (const char* key : {"\x1bx", "\x1b[1;5A"}) {
        auto quickest = std::chrono::steady_clock::duration::max();
        for (int run = 0; run < 5; ++run) {
            pty::Process p(program);
            ASSERT_TRUE(checks::at_wait(p, 0));
            const auto start = std::chrono::steady_clock::now();
            p.type(key);
            ASSERT_TRUE(checks::screen_begins(p, transcript::screen_after_wait(0))) << p.screen();
            quickest = std::min(quickest, std::chrono::steady_clock::now() - start);
        }
        EXPECT_LT(quickest, keys::escape_wait / 2) << "the wait for " << key + 1 << " took the Escape's silence";
    }
}

// --- Input that is no key press ------------------------------------------------------------------

class NoKeyPress : public testing::TestWithParam<Press> {};

TEST_P(NoKeyPress, EndsNoWaitAndTheKeyAfterItEndsOne)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    p.type(GetParam().bytes + "x");
    ASSERT_TRUE(checks::at_wait(p, 1));
    EXPECT_TRUE(checks::holds(p, 1)) << "it ended a wait as well";
}

INSTANTIATE_TEST_SUITE_P(Inputs, NoKeyPress,
                         testing::Values(Press{"KittyRelease", "\x1b[97;1:3u"}, Press{"UpRelease", "\x1b[1;1:3A"},
                                         Press{"ColourReplyBel", "\x1b]11;rgb:1a1a/1a1a/1a1a\x07"},
                                         Press{"ColourReplyST", "\x1b]11;rgb:1a1a/1a1a/1a1a\x1b\\"},
                                         Press{"VersionReply", "\x1bP>|XTerm(379)\x1b\\"},
                                         Press{"MouseReportX10", "\x1b[M !!"}),
                         named_rows::name<Press>);

// --- Keys typed between two waits ------------------------------------------------------------------

// The terminal is the program's from its first wait to its end: a key that comes while the program is
// between two waits (held there by suspended output, as a slow screen or a burst over ssh holds it) is
// neither echoed, nor edited, nor taken as a signal, and ends the waits it is due to end.
struct Typed {
    const char* name;
    std::string bytes;
    std::size_t waits; // how many waits it ends
};

class BetweenWaits : public testing::TestWithParam<Typed> {};

TEST_P(BetweenWaits, AKeyIsNeitherEchoedNorEditedNorASignal)
{
    const Typed& key = GetParam();
    pty::Process p(program);
    ASSERT_TRUE(checks::held_after_wait(p, 0, "a"));
    p.type(key.bytes);
    p.suspend_output(false);
    if (const std::size_t next = 1 + key.waits; next < 4) { // wait 1 was "a"'s
        ASSERT_TRUE(checks::at_wait(p, next));
        EXPECT_TRUE(checks::holds(p, next)) << "it ended more waits than " << key.waits;
        p.type(std::string(4 - next, 'x'));
    }
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen()); // nothing echoed
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

INSTANTIATE_TEST_SUITE_P(Keys, BetweenWaits,
                         testing::Values(Typed{"Letter", "q", 1}, Typed{"Letters", "qrs", 3},
                                         Typed{"Backspace", "\x7f", 1}, Typed{"LetterThenBackspace", "q\x7f", 2},
                                         Typed{"CtrlU", "\x15", 1}, Typed{"LetterThenCtrlW", "q\x17", 2},
                                         Typed{"CtrlV", "\x16", 1}, Typed{"CtrlC", "\x03", 1},
                                         Typed{"CtrlBackslash", "\x1c", 1}, Typed{"CtrlS", "\x13", 1},
                                         Typed{"CtrlZ", "\x1a", 1}, Typed{"LetterThenCtrlD", "q\x04", 2},
                                         Typed{"Enter", "\r", 1}, Typed{"Up", "\x1b[A", 2}),
                         named_rows::name<Typed>);

// --- Input typed ahead, and redirection -----------------------------------------------------------

TEST(TypedAhead, KeysTypedDuringTheFirstWaitAreKeptForTheLaterOnes)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    p.type("ab\xc3\xa4\x1b[B"); // four waits' worth: a, b, ä, and Down for the last
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
}

TEST(TypedAhead, KeysBeyondTheLastWaitStayUnreadAtTheTerminal)
{
    pty::Process p(program);
    ASSERT_TRUE(checks::at_wait(p, 0));
    p.type("abcdxyz");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.unread_input(), 3); // "xyz" is left for whoever reads the terminal next
}

// A paste far longer than the run, with Ctrl+S and Ctrl+C among its keys, arriving while the program
// is held between its first two waits: the run takes its keys and ends as always, and the rest of the
// paste, as much as the terminal took, is left whole for the next reader. (The user's mode here does
// not echo: the terminal may take the paste's last bytes after the run, in the user's mode again.)
TEST(TypedAhead, APasteFarLongerThanTheRunLeavesTheRestForTheNextReader)
{
    std::string paste = "b\x13\x03"; // the keys of waits 2 to 4
    for (int k = 0; k < 200; ++k)
        paste += "x\x13y\x03z";
    paste.resize(300'000, 'p');
    pty::Process p(program, {.adjust_mode = [](termios& t) { t.c_lflag &= ~tcflag_t(ECHO); }});
    ASSERT_TRUE(checks::held_after_wait(p, 0, "a"));
    std::size_t typed = 0;
    for (int idle = 0; idle < 50 && typed < paste.size(); p.quiet_for(1ms)) {
        const std::size_t n = p.type_what_fits(std::string_view(paste).substr(typed));
        typed += n;
        idle = n == 0 ? idle + 1 : 0;
    }
    ASSERT_GT(typed, 4096U) << "the terminal took less than its input queue";
    p.suspend_output(false);
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
    const std::string rest = p.read_unread_input();
    EXPECT_GT(rest.size(), 1000U);
    EXPECT_TRUE(rest == paste.substr(3, rest.size())) << "the rest of the paste was changed";
}

TEST(Redirected, StandardInputFromAFileChangesNothing)
{
    const checks::TempFile input("xxxx\n\x1b[A\nmore lines\n");
    pty::Process p(program, {.stdin_path = input.path()});
    ASSERT_TRUE(checks::at_wait(p, 0));
    EXPECT_TRUE(checks::holds(p, 0)) << "a wait read standard input";
    ASSERT_NO_FATAL_FAILURE(press_at_each_wait(p, {"a", "b", "c", "d"}));
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), transcript::screen());
}

TEST(Redirected, StandardOutputToAPipeArrivesWholeAtTheEnd)
{
    pty::Process p(program, {.out = pty::Out::pipe});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("abc");
    ASSERT_TRUE(checks::input_read(p)); // three waits are over, the fourth is to come
    EXPECT_EQ(p.stdout_pipe(), "") << "output came before the last wait";
    p.type("d");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.stdout_pipe(), transcript::file());
    EXPECT_EQ(p.stdout_pipe().size(), 214U);
    EXPECT_EQ(p.screen(), ""); // nothing of the transcript, and no key echoed
}

TEST(Redirected, WithNoTerminalAtAllTheRunCompletesAtOnce)
{
    pty::Process p(program, {.out = pty::Out::pipe, .no_terminal = true});
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.stdout_pipe(), transcript::file());
}

} // namespace
