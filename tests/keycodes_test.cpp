// tools/keycodes at a terminal: each key's bytes as C strings and what the waits make of them, every
// line within 75 columns, the terminal in raw mode for the tool's run and restored after it, the
// silence that ends it, and its own errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "checks.hpp"
#include "keycodes.hpp"
#include "keycodes_tool.hpp"
#include "named_rows.hpp"
#include "pieces.hpp"
#include "pty.hpp"
#include "transcript.hpp"
#include "unwritable.hpp"

namespace {

using namespace std::chrono_literals;
using keycodes_tool::header;
using named_rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest's printer finds it by ADL

constexpr const char* keycodes_exe = KEYCODES_EXE;

std::string silence_line(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%g s without a key: done)\r\n", seconds);
    return text;
}

// The tool's arguments for a silence of `seconds`.
std::vector<std::string> silence_of(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return {"--silence", text};
}

// Columns a line takes: one for each character (these lines hold no wide ones).
std::size_t columns(const std::string& line)
{
    std::size_t n = 0;
    for (const char c : line)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// The tool's output, to the terminal or to a pipe, comes to hold `text`; else says how the tool stands
// (at the harness's deadline, or as soon as it has ended without it), with its standard output.
testing::AssertionResult shows(pty::Process& p, std::string_view text)
{
    if (p.wait_until([&] { return (p.screen() + p.stdout_pipe()).find(text) != std::string::npos; }))
        return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure()
                                       << "the output does not show \"" << checks::escaped(text) << "\" ("
                                       << checks::state(p) << ")" << checks::shown(p);
    if (const std::string out = p.stdout_pipe(); !out.empty())
        failure << "\nstandard output:\n" << out;
    return failure;
}

void expect_within_75_columns(const std::string& screen)
{
    for (const std::string& line : transcript::lines_of(screen, "\r\n"))
        EXPECT_LE(columns(line), 75U) << line;
}

// The bytes that the C string literals at the start of each line of `text` spell, as a C compiler
// reads them: adjacent literals joined, \xNN taking every hex digit that follows it. What follows the
// literals on a line (the meaning) is not read.
std::string c_string_value(const std::string& text)
{
    std::string value;
    for (const std::string& line : transcript::lines_of(text, "\r\n")) {
        for (std::size_t k = line.find_first_not_of(' '); k < line.size() && line[k] == '"';
             k = line.find_first_not_of(' ', k + 1)) {
            for (++k; k < line.size() && line[k] != '"'; ++k) {
                if (line[k] == '\\' && line[k + 1] == 'x') {
                    std::size_t end = k + 2;
                    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end])) != 0)
                        ++end;
                    value += char(std::stoi(line.substr(k + 2, end - k - 2), nullptr, 16));
                    k = end - 1;
                } else {
                    value += line[k] == '\\' ? line[++k] : line[k];
                }
            }
        }
    }
    return value;
}

TEST(Keycodes, ShowsEachKeysBytesAndWaitsAndEndsOnTheSameKeyTwice)
{
    pty::Process p(keycodes_exe);
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("\x1b[1;5A");
    p.type("\x1b[I"); // a focus event: no key
    p.type("q");
    p.type("q");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), header() + "  \"\\x1b[1;5A\"  codes 0xE0 0x8D: ends 2 waits\r\n"
                                     "  \"\\x1b[I\"  no key press: ends no wait\r\n"
                                     "  \"q\"  U+0071 'q': ends 1 wait\r\n"
                                     "  \"q\"  U+0071 'q': ends 1 wait\r\n"
                                     "(the same key twice: done)\r\n");
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// Each line is C source that gives the bytes back: a hex digit after a hex escape begins a literal of
// its own, and bytes too many for one line go on in literals on the lines below.
struct Bytes {
    const char* name;
    std::string typed;
    const char* first_line; // as shown
};

class CStrings : public testing::TestWithParam<Bytes> {};

TEST_P(CStrings, SpellTheBytesTypedWithin75Columns)
{
    pty::Process p(keycodes_exe);
    ASSERT_TRUE(checks::raw_mode(p));
    p.type(GetParam().typed);
    p.type("!!");
    EXPECT_TRUE(checks::exited_with(p, 0));
    const std::string& screen = p.screen();
    ASSERT_EQ(screen.rfind(header(), 0), 0U) << screen;
    const std::string shown = screen.substr(header().size(), screen.find("  \"!\"") - header().size());
    EXPECT_EQ(transcript::lines_of(shown, "\r\n").front(), GetParam().first_line) << shown;
    EXPECT_EQ(c_string_value(shown), GetParam().typed) << shown;
    expect_within_75_columns(screen);
}

// clang-format off: C strings in the pieces that the tool shows
INSTANTIATE_TEST_SUITE_P(
    Keycodes, CStrings,
    testing::Values(
        Bytes{"AltA",
              "\x1b"
              "a",
              "  \"\\x1b\" \"a\"  U+0061 'a': ends 1 wait"},
        Bytes{"AltG", "\x1bg", "  \"\\x1bg\"  U+0067 'g': ends 1 wait"},
        Bytes{"QuoteAndBackslash", "\x1b\"", "  \"\\x1b\\\"\"  U+0022 '\"': ends 1 wait"},
        Bytes{
            "LongReply",
            "\x1bP"
            "\x01"
            "a\x01"
            "b\x01"
            "c\x01"
            "d\x01"
            "e\x01"
            "f\x01"
            "0\x01"
            "1\x01"
            "2\x01"
            "3"
            "\x1b\\",
            "  \"\\x1bP\\x01\" \"a\\x01\" \"b\\x01\" \"c\\x01\" \"d\\x01\" \"e\\x01\" \"f\\x01\" \"0\\x01\" "
            "\"1\"",
        },
        // The bytes fit in one line, and what the waits make of them no longer does: it goes on the next.
        Bytes{"MeaningOnALineOfItsOwn", "\x1bP\x01\x01\x01\x01\x01\x01\x01\x01\x01\x1b\\",
              "  \"\\x1bP\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x1b\\\\\""}),
    named_rows::name<Bytes>);
// clang-format on

// The tool holds the terminal for its whole run: a long paste, read key by key while the tool prints,
// shows each key on a line of its own, with nothing echoed in between.
TEST(Keycodes, ALongPasteShowsEveryKeyOnALineOfItsOwn)
{
    std::string paste;
    std::string expected = header();
    for (int k = 0; k < 6000; ++k) { // more than the terminal's input queue holds
        const char c = char('a' + k % 26);
        char line[64];
        std::snprintf(line, sizeof line, "  \"%c\"  U+%04X '%c': ends 1 wait\r\n", c, unsigned(c), c);
        paste += c;
        expected += line;
    }
    expected +=
        "  \"Q\"  U+0051 'Q': ends 1 wait\r\n  \"Q\"  U+0051 'Q': ends 1 wait\r\n(the same key twice: done)\r\n";
    pty::Process p(keycodes_exe);
    ASSERT_TRUE(checks::raw_mode(p));
    p.type(paste + "QQ");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_TRUE(checks::screen_begins(p, expected)) << "the screen is not what the paste gives";
    const std::string& screen = p.screen();
    const auto differ = std::mismatch(expected.begin(), expected.end(), screen.begin(), screen.end()).second;
    EXPECT_TRUE(screen == expected) << "from the first difference on:\n"
                                    << std::string(differ, std::min(differ + 300, screen.end()));
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// A silence ends the tool, counted from the first key: before it, the tool waits.
TEST(Keycodes, TheSilenceThatEndsItCountsFromTheFirstKey)
{
    constexpr double silence_s = 0.4;
    pty::Process p(keycodes_exe, {.args = silence_of(silence_s)});
    ASSERT_TRUE(checks::raw_mode(p));
    std::this_thread::sleep_for(std::chrono::duration<double>(2 * silence_s));
    EXPECT_FALSE(p.ended()) << p.screen();
    EXPECT_EQ(p.screen(), header(silence_s));
    p.type("q");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), header(silence_s) + "  \"q\"  U+0071 'q': ends 1 wait\r\n" + silence_line(silence_s));
}

// The silence is counted on a clock that signals neither stop nor set back: continued every 100 ms,
// the tool still ends once the silence is over; stopped through it and continued later, it ends with
// its silence line at once.
TEST(Keycodes, TheSilenceEndsWhateverSignalsComeMeanwhile)
{
    constexpr double silence_s = 0.5;
    pty::Process p(keycodes_exe, {.args = silence_of(silence_s)});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("q");
    for (int k = 0; k < 30 && !p.ended(); ++k) { // 3 s: six times the silence
        kill(p.pid(), SIGCONT);
        p.quiet_for(100ms);
    }
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), header(silence_s) + "  \"q\"  U+0071 'q': ends 1 wait\r\n" + silence_line(silence_s));
}

TEST(Keycodes, StoppedThroughItsSilenceItEndsWithItsSilenceLine)
{
    constexpr double silence_s = 0.3;
    pty::Process p(keycodes_exe, {.args = silence_of(silence_s), .as_job = true});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("q");
    ASSERT_TRUE(checks::screen_begins(p, header(silence_s) + "  \"q\""));
    kill(p.pid(), SIGSTOP);
    ASSERT_TRUE(checks::stopped_by(p, {SIGSTOP}));
    std::this_thread::sleep_for(std::chrono::duration<double>(2 * silence_s));
    kill(p.pid(), SIGCONT);
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), header(silence_s) + "  \"q\"  U+0071 'q': ends 1 wait\r\n" + silence_line(silence_s));
}

// A silence longer than any clock can count is waited for, not taken for one already over.
TEST(Keycodes, ASilenceBeyondAnyClockIsWaitedFor)
{
    pty::Process p(keycodes_exe, {.args = {"--silence", "1e300"}});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("q");
    ASSERT_TRUE(checks::screen_begins(p, header(1e300) + "  \"q\"  U+0071 'q': ends 1 wait\r\n"));
    EXPECT_TRUE(checks::quiet_for(p, 200ms)) << "the silence ended at once";
    p.type("q");
    EXPECT_TRUE(checks::exited_with(p, 0));
}

struct Arguments {
    const char* name;
    std::vector<std::string> args;
};

class Usage : public testing::TestWithParam<Arguments> {};

TEST_P(Usage, ArgumentsItDoesNotTakeAreRefusedInOneLine)
{
    pty::Process p(keycodes_exe, {.args = GetParam().args, .stderr_pipe = true});
    EXPECT_TRUE(checks::exited_with(p, 2));
    char usage[96];
    std::snprintf(usage, sizeof usage, "usage: keycodes [--silence SECONDS]  (SECONDS above 0; %g by default)\n",
                  keycodes::default_silence_s);
    EXPECT_EQ(p.stderr_pipe(), usage);
    EXPECT_EQ(p.screen(), "") << "it began before it refused";
}

INSTANTIATE_TEST_SUITE_P(Keycodes, Usage,
                         testing::Values(Arguments{"UnknownOption", {"-x"}}, Arguments{"NoSeconds", {"--silence"}},
                                         Arguments{"ZeroSeconds", {"--silence", "0"}},
                                         Arguments{"NotANumber", {"--silence", "5s"}},
                                         Arguments{"Negative", {"--silence", "-1"}}),
                         named_rows::name<Arguments>);

// The user's mode holding every input flag that raw mode clears: during the tool's run none of them
// changes a byte, so Ctrl+J shows as a line feed and Enter as a carriage return.
TEST(Keycodes, ShowsTheBytesTypedWhateverInputFlagsTheUserHas)
{
    pty::Process p(keycodes_exe,
                   {.adjust_mode = [](termios& t) { t.c_iflag |= IGNCR | INLCR | ISTRIP | PARMRK | BRKINT; }});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("\n\r\xc3\xa4QQ");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), header() + "  \"\\x0a\"  code 0x0A, a control key: ends 1 wait\r\n"
                                     "  \"\\x0d\"  code 0x0D, a control key: ends 1 wait\r\n"
                                     "  \"\\xc3\\xa4\"  U+00E4 '\xc3\xa4': ends 1 wait\r\n"
                                     "  \"Q\"  U+0051 'Q': ends 1 wait\r\n  \"Q\"  U+0051 'Q': ends 1 wait\r\n"
                                     "(the same key twice: done)\r\n");
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// Another program sets line mode while the tool waits through its silence, and Ctrl+D then makes a
// read that select() found ready give no byte: the tool sets raw mode again at once, still ends by its
// own rules, and leaves the other program's mode as it found it.
TEST(Keycodes, AReadOfNoByteAfterALineModeIsNoEnd)
{
    pty::Process p(keycodes_exe, {.args = silence_of(30)});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    const std::string a_line = "  \"a\"  U+0061 'a': ends 1 wait\r\n";
    ASSERT_TRUE(checks::screen_begins(p, header(30) + a_line));
    // Asleep in its wait: a mode changed earlier, with Ctrl+D typed, would be raw again before the
    // read, and Ctrl+D's place in the line then a byte of 0 to read.
    ASSERT_TRUE(checks::asleep(p));
    termios line_mode = p.mode();
    line_mode.c_lflag |= ICANON;
    p.set_mode(line_mode);
    p.type("\x04"); // Ctrl+D at the start of a line: a read gives no byte
    EXPECT_TRUE(checks::raw_mode(p)) << "raw mode not set again after a read of no byte";
    p.type("QQ");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), header(30) + a_line +
                              "  \"Q\"  U+0051 'Q': ends 1 wait\r\n  \"Q\"  U+0051 'Q': ends 1 wait\r\n"
                              "(the same key twice: done)\r\n");
    EXPECT_TRUE(checks::mode_is(p, line_mode)) << "the other program's mode, which has line editing, stays";
}

// Whether this build has the sanitizers in (GCC says so by a macro, Clang by a feature).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SELFCALL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(SELFCALL_SANITIZED)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The descriptors that a sanitizer's runtime opens while the tool runs (UBSan looks at a vtable's
// memory through a pipe), and the tool's second one of the terminal: where none are left, a
// sanitizer takes the tool's first virtual call for a bad one.
constexpr int sanitizers_room = 4;

// With every descriptor below the last one that select() can watch in use, the terminal's descriptor
// is that last one, and the tool reads as usual. Descriptors beyond select()'s reach are left for a
// sanitizer where the limit allows; in a sanitizer's build at a limit of select()'s (ulimit -n 1024),
// they are left below it instead, and the terminal's descriptor comes that much earlier.
TEST(Keycodes, WithOnlyTheLastDescriptorWithinSelectsReachFreeItReads)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < rlim_t(FD_SETSIZE))
        GTEST_SKIP() << "the descriptor limit here is below select()'s";
    pty::Process p([] {
        rlimit enough{};
        getrlimit(RLIMIT_NOFILE, &enough);
        const rlim_t wanted = std::min(enough.rlim_max, rlim_t(FD_SETSIZE + sanitizers_room));
        if (enough.rlim_cur < wanted) {
            enough.rlim_cur = wanted;
            if (setrlimit(RLIMIT_NOFILE, &enough) != 0)
                return checks::failed("setrlimit(RLIMIT_NOFILE)", errno);
        }
        const bool room_beyond = enough.rlim_cur >= rlim_t(FD_SETSIZE + sanitizers_room);
        const int terminal = FD_SETSIZE - 1 - (sanitized && !room_beyond ? sanitizers_room : 0);
        for (int fd = STDERR_FILENO + 1; fd < FD_SETSIZE; ++fd) // what the test's process had open
            close(fd);
        for (int fd = STDERR_FILENO; fd < terminal - 1;)
            if ((fd = dup(STDERR_FILENO)) < 0)
                return checks::failed("dup", errno);
        return keycodes_tool::exec(keycodes_exe);
    });
    ASSERT_TRUE(checks::screen_begins(p, header()));
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("QQ");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.screen(), header() + "  \"Q\"  U+0051 'Q': ends 1 wait\r\n  \"Q\"  U+0051 'Q': ends 1 wait\r\n"
                                     "(the same key twice: done)\r\n");
}

// Succeeds once keycodes `p` sleeps in select() again; fails where it does not within the deadline,
// or where the system does not tell.
testing::AssertionResult in_select_again(pty::Process& p)
{
    std::optional<bool> waiting;
    p.wait_until([&] {
        if (p.final_status())
            return false; // it ended: not in select()
        waiting = pieces::in_select(p.pid());
        return waiting != false;
    });
    if (waiting && *waiting)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not back in select() (" << checks::state(p) << ")" << checks::shown(p);
}

// Another reader gives the terminal the user's mode, with line editing, while keycodes `p` waits
// through its silence after its first key, and Ctrl+D is typed: select() finds the terminal ready, and
// the read gives no byte. Does so `times` times, each once `ready()` says that the tool waits again;
// the tool must set raw mode again each time, go on, and end by its own rules.
void type_reads_of_no_byte(pty::Process& p, int times, const std::function<testing::AssertionResult()>& ready)
{
    for (int k = 1; k <= times; ++k) {
        ASSERT_TRUE(ready()) << "before Ctrl+D " << k;
        p.set_mode(p.mode_at_start());
        p.type("\x04");
        ASSERT_TRUE(p.wait_for_input_read()) << "Ctrl+D " << k << " was not read";
        ASSERT_TRUE(checks::raw_mode(p)) << "raw mode not set again after Ctrl+D " << k;
        ASSERT_FALSE(p.ended()) << "the tool ended at Ctrl+D " << k << ": " << p.stderr_pipe();
    }
    p.type("QQ");
    EXPECT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(p.stderr_pipe(), "");
    EXPECT_EQ(p.screen().find("\\x04"), std::string::npos) << "Ctrl+D was read as a key";
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// However often such reads come in one wait, they end nothing. Each Ctrl+D comes once the tool sleeps
// in its wait, past the look at the mode that begins it: a Ctrl+D typed in line mode before that look
// would come to the tool as a byte 0 once raw mode is set.
TEST(Keycodes, ReadsOfNoByteAfterSelectEndNothingHoweverOften)
{
    pty::Process p(keycodes_exe, {.stderr_pipe = true});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    ASSERT_TRUE(shows(p, "'a': ends 1 wait"));
    type_reads_of_no_byte(p, 5, [&p] { return checks::asleep(p); });
}

// Such reads, each followed by select() waiting again, never add up to the terminal's end, however many
// come: here more of them than a second's worth, which would end a terminal that stays ready once it
// hung up.
TEST(Keycodes, ReadsOfNoByteWithWaitsBetweenThemNeverAddUp)
{
    if (pty::emulated())
        GTEST_SKIP() << "under the emulator, /proc names the emulator's calls, not the tool's";
    if (!pieces::in_select(getpid()))
        GTEST_SKIP() << "this system does not tell the call a process sleeps in";
    pty::Process p(keycodes_exe, {.stderr_pipe = true});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    ASSERT_TRUE(shows(p, "'a': ends 1 wait"));
    type_reads_of_no_byte(p, 60, [&p] { return in_select_again(p); });
}

TEST(Keycodes, WithNoTerminalSaysSo)
{
    pty::Process p(keycodes_exe, {.stderr_pipe = true, .no_terminal = true});
    EXPECT_TRUE(checks::exited_with(p, 1));
    EXPECT_EQ(p.stderr_pipe(), "keycodes: no terminal to read (/dev/tty: No such device or address)\n");
}

// The terminal that goes away while the tool waits through its silence, a SIGCONT before: the tool
// says so and ends with status 1, at once, whether its output goes to the lost terminal or to a pipe.
struct Output {
    const char* name;
    pty::Out out;
};

class LostTerminal : public testing::TestWithParam<Output> {};

TEST_P(LostTerminal, EndsTheToolWithStatus1)
{
    pty::Process p(keycodes_exe, {.out = GetParam().out, .stderr_pipe = true, .ignored = {SIGHUP}});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("q");
    ASSERT_TRUE(shows(p, "'q': ends 1 wait")); // so that only the read can meet the hang-up
    kill(p.pid(), SIGCONT);
    p.hang_up();
    EXPECT_TRUE(checks::exited_with(p, 1));
    EXPECT_EQ(p.stderr_pipe().rfind("keycodes: no terminal to read (/dev/tty: ", 0), 0U) << p.stderr_pipe();
    EXPECT_EQ(p.stdout_pipe().find("without a key: done"), std::string::npos) << p.stdout_pipe();
}

INSTANTIATE_TEST_SUITE_P(Keycodes, LostTerminal,
                         testing::Values(Output{"OutputToIt", pty::Out::terminal},
                                         Output{"OutputToAPipe", pty::Out::pipe}),
                         named_rows::name<Output>);

// In the background with SIGTTIN and SIGTTOU ignored, nothing lets the tool read the terminal: it says
// so, and leaves the shell's mode alone.
TEST(Keycodes, InTheBackgroundWithNoWayToStopItSaysSo)
{
    pty::Process p(keycodes_exe,
                   {.stderr_pipe = true, .ignored = {SIGTTIN, SIGTTOU}, .as_job = true, .in_background = true});
    EXPECT_TRUE(checks::exited_with(p, 1));
    EXPECT_EQ(p.stderr_pipe(), "keycodes: no terminal to read (/dev/tty: Input/output error)\n");
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// Output that cannot be written ends the tool at once, as it ends the program: status 1 and one line.
class WriteError : public testing::TestWithParam<unwritable::Output> {};

TEST_P(WriteError, EndsTheToolWithStatus1AndOneLine)
{
    pty::Launch launch = GetParam().launch;
    launch.stderr_pipe = true;
    pty::Process p(keycodes_exe, launch);
    EXPECT_TRUE(checks::exited_with(p, 1));
    EXPECT_EQ(p.stderr_pipe(), std::string("keycodes: write error: ") + GetParam().error + "\n");
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// A write that fails later, at a key: the tool ends there.
TEST(Keycodes, AWriteThatFailsAtAKeyEndsTheTool)
{
    pty::Process p(keycodes_exe, {.out = pty::Out::pipe, .stderr_pipe = true, .ignored = {SIGPIPE}});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    ASSERT_TRUE(shows(p, "'a': ends 1 wait"));
    p.close_stdout_pipe();
    p.type("bcc");
    EXPECT_TRUE(checks::exited_with(p, 1));
    EXPECT_EQ(p.stderr_pipe(), "keycodes: write error: Broken pipe\n");
    EXPECT_EQ(p.unread_input(), 2) << "it read on after the failed write";
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

// A write that fails at input that is no key press: the tool reads on through its silence, and the
// reason it reports at the end is still the failed write's.
TEST(Keycodes, AWriteThatFailsAtNoKeyIsReportedWithItsReason)
{
    pty::Process p(keycodes_exe,
                   {.args = silence_of(0.2), .out = pty::Out::pipe, .stderr_pipe = true, .ignored = {SIGPIPE}});
    ASSERT_TRUE(checks::raw_mode(p));
    p.type("a");
    ASSERT_TRUE(shows(p, "'a': ends 1 wait"));
    p.close_stdout_pipe();
    p.type("\x1b[I"); // a focus event: its line fails, and the silence ends the tool
    EXPECT_TRUE(checks::exited_with(p, 1));
    EXPECT_EQ(p.stderr_pipe(), "keycodes: write error: Broken pipe\n");
    EXPECT_TRUE(checks::mode_is(p, p.mode_at_start()));
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteError, testing::ValuesIn(unwritable::outputs()),
                         named_rows::name<unwritable::Output>);

} // namespace
