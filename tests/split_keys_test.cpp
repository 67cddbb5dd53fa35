// The reader's timing, through tools/keycodes at a pseudo-terminal, which shows each key the reader
// makes of the bytes: a key that a slow link cuts after its first bytes is still one key, a lone Escape
// and a begun sequence each end their wait after their own silence, a stop ends what the reader held
// before it, and a reader that runs late still joins the bytes of a key that came meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <termios.h>

#include "checks.hpp"
#include "escape_wait.hpp"
#include "keycodes.hpp"
#include "keycodes_tool.hpp"
#include "named_rows.hpp"
#include "pieces.hpp"
#include "pty.hpp"

namespace {

using namespace std::chrono_literals;
using keycodes_tool::header;
using named_rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest's printer finds it by ADL
using std::chrono::milliseconds;

constexpr const char* keycodes_exe = KEYCODES_EXE;

// Returns the tool's line for a key's `bytes`, whose waits are `verdict`: each byte outside printable
// ASCII spelled as a hex escape (no byte here is a hex digit after one, which the tool would set apart).
std::string line(std::string_view bytes, std::string_view verdict)
{
    std::string spelled;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            spelled += {'\\', c};
        } else if (u >= 0x20 && u < 0x7F) {
            spelled += c;
        } else {
            constexpr const char* hex = "0123456789abcdef";
            spelled += {'\\', 'x', hex[u >> 4], hex[u & 15]};
        }
    }
    return "  \"" + spelled + "\"  " + std::string(verdict) + "\r\n";
}

// Returns what "QQ" typed last adds to the screen: two lines, and the end.
std::string quit_lines()
{
    return line("Q", "U+0051 'Q': ends 1 wait") + line("Q", "U+0051 'Q': ends 1 wait") +
           "(the same key twice: done)\r\n";
}

// The screen with the gaps that the tool shows (" (150 ms apart)") taken out: how far apart bytes came
// depends on the machine, which keys they made does not.
std::string without_gaps(const std::string& screen)
{
    static const std::regex gap(R"( \([0-9]+ ms apart\)(?=\r\n))");
    return std::regex_replace(screen, gap, "");
}

// Ends the tool `p` with "QQ" and checks that it showed `lines` before them, gaps aside.
void expect_shown(pty::Process& p, const std::string& lines)
{
    p.type("QQ");
    ASSERT_TRUE(checks::exited_with(p, 0));
    EXPECT_EQ(without_gaps(p.screen()), header() + lines + quit_lines()) << "the screen:\n" << p.screen();
}

// --- A key cut into two pieces ------------------------------------------------------------------------

// A key's bytes, where a link may cut them (after so many bytes), and the tool's words for the key.
struct Cut {
    const char* name;
    std::string bytes;
    std::vector<std::size_t> cuts;
    const char* verdict;
};

// The gaps between the pieces, all within a begun sequence's wait.
constexpr milliseconds gaps[] = {0ms, 10ms, 24ms, 100ms, 400ms};
static_assert(gaps[std::size(gaps) - 1] < keys::sequence_wait,
              "the longest gap, the last, is within the begun sequence's wait");

// One key, one cut, one gap.
struct SplitCase {
    const Cut* key;
    std::size_t cut;
    milliseconds gap;
};

// Returns every kind of sequence, cut after its second byte and after its third, where those fall
// inside it, at each gap. rxvt's Alt (ESC ESC [ ...) is cut after its third and fourth: after ESC ESC
// alone, the lone Escape's wait decides, as it does after a lone ESC. A character's UTF-8 bytes too:
// é cut after its first byte, Alt+é after its ESC and é's first byte, an emoji in its middle.
std::vector<SplitCase> split_cases()
{
    static const std::vector<Cut> cut_keys = {
        {"CsiBare", "\x1b[A", {2}, "codes 0xE0 0x48: ends 2 waits"},
        {"CsiParameters", "\x1b[1;5A", {2, 3}, "codes 0xE0 0x8D: ends 2 waits"},
        {"Ss3", "\x1bOP", {2}, "codes 0x00 0x3B: ends 2 waits"},
        {"RxvtAlt", "\x1b\x1b[5~", {3, 4}, "codes 0x00 0x99: ends 2 waits"},
        {"LinuxConsole", "\x1b[[A", {2, 3}, "codes 0x00 0x3B: ends 2 waits"},
        {"RxvtDollar", "\x1b[7$", {2, 3}, "codes 0xE0 0x47: ends 2 waits"},
        {"Kitty", "\x1b[97;5u", {2, 3}, "code 0x01, a control key: ends 1 wait"},
        {"Utf8TwoBytes", "\xc3\xa9", {1}, "U+00E9 '\xc3\xa9': ends 1 wait"},
        {"AltUtf8TwoBytes", "\x1b\xc3\xa9", {2}, "U+00E9 '\xc3\xa9': ends 1 wait"},
        {"Utf8FourBytes", "\xf0\x9f\x98\x80", {2}, "U+1F600 '\xf0\x9f\x98\x80': ends 1 wait"},
    };
    std::vector<SplitCase> cases;
    for (const Cut& key : cut_keys)
        for (const std::size_t cut : key.cuts)
            for (const milliseconds gap : gaps)
                cases.push_back({&key, cut, gap});
    return cases;
}

// Returns the case's name, as "CsiParametersAfter2Bytes100msApart".
std::string case_name(const SplitCase& c)
{
    return std::string(c.key->name) + "After" + std::to_string(c.cut) + "Bytes" + std::to_string(c.gap.count()) +
           "msApart";
}

// Names a case for GoogleTest, by its case_name().
std::string split_name(const testing::TestParamInfo<SplitCase>& info)
{
    return case_name(info.param);
}

// GoogleTest shows a case by its name rather than by its bytes.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << case_name(c);
}

class SplitKey : public testing::TestWithParam<SplitCase> {};

// The pieces make one key, whatever the gap within the begun sequence's wait. Where this machine kept
// the pieces further apart than that, the run is tried again; the reader may take them for two keys then.
TEST_P(SplitKey, IsOneKey)
{
    const SplitCase& c = GetParam();
    const std::string& bytes = c.key->bytes;
    for (int run = 0; run < 5; ++run) {
        pty::Process p(keycodes_exe);
        ASSERT_TRUE(checks::raw_mode(p));
        const auto kept = pieces::type_apart(p, bytes.substr(0, c.cut), bytes.substr(c.cut), c.gap);
        if (kept >= keys::sequence_wait)
            continue;
        expect_shown(p, line(bytes, c.key->verdict));
        return;
    }
    GTEST_SKIP() << "too busy: 5 gaps kept beyond the sequence's wait";
}

INSTANTIATE_TEST_SUITE_P(Keys, SplitKey, testing::ValuesIn(split_cases()), split_name);

// keycodes shows how far apart a key's bytes came, where that is more than a few milliseconds, and no
// gap for a key typed whole. A reader that a busy machine ran late may find the second piece there
// already when it reads the first, and rightly show no gap: the run is tried again then.
TEST(SplitKey, ShowsHowFarApartItsBytesCame)
{
    const std::regex split(R"(  "\\x1b\[1;5A"  codes 0xE0 0x8D: ends 2 waits \([0-9]+ ms apart\)\r\n)");
    const std::string whole = line("\x1b[B", "codes 0xE0 0x50: ends 2 waits");
    std::string screen;
    for (int run = 0; run < 5; ++run) {
        pty::Process p(keycodes_exe);
        ASSERT_TRUE(checks::raw_mode(p));
        const auto kept = pieces::type_apart(p, "\x1b[1;", "5A", 150ms);
        p.type("\x1b[B");
        p.type("QQ");
        ASSERT_TRUE(checks::exited_with(p, 0));
        screen = p.screen();
        EXPECT_NE(screen.find(whole), std::string::npos) << "a gap shown for a key typed whole:\n" << screen;
        if (kept < keys::sequence_wait && std::regex_search(screen, split))
            return;
    }
    FAIL() << "no gap shown in 5 runs; the last screen:\n" << screen;
}

// --- How long each wait lasts -------------------------------------------------------------------------

// Bytes that stop short of a key, the wait their silence is, and the tool's line once it is over.
struct Short {
    const char* name;
    std::string bytes;
    milliseconds wait;
    const char* verdict;
};

class ShortInput : public testing::TestWithParam<Short> {};

// Types the bytes of `s` at once in a fresh tool, and sets `took` to the time until the tool's line
// for them came.
void time_the_line(const Short& s, std::chrono::steady_clock::duration& took)
{
    pty::Process p(keycodes_exe);
    ASSERT_TRUE(checks::raw_mode(p));
    const auto start = std::chrono::steady_clock::now();
    p.type(s.bytes);
    ASSERT_TRUE(checks::screen_begins(p, header() + line(s.bytes, s.verdict)));
    took = std::chrono::steady_clock::now() - start;
}

// The bytes end their wait after their silence and never before; and not long after it: the quickest
// of a few runs counts, so that a busy machine cannot pass for a fault.
TEST_P(ShortInput, EndsItsWaitAfterItsOwnSilence)
{
    const Short& s = GetParam();
    constexpr std::chrono::milliseconds late{300}; // what a busy machine may add to a wait
    const auto too_long = s.wait + late;
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 5 && quickest > too_long; ++run) {
        std::chrono::steady_clock::duration took{};
        ASSERT_NO_FATAL_FAILURE(time_the_line(s, took));
        EXPECT_GE(took, s.wait) << "its wait ended before its silence";
        quickest = std::min(quickest, took);
    }
    EXPECT_LE(quickest, too_long) << "its wait went on long after its silence";
}

INSTANTIATE_TEST_SUITE_P(
    Waits, ShortInput,
    testing::Values(Short{"LoneEscape", "\x1b", keys::escape_wait, "code 0x1B, a control key: ends 1 wait"},
                    Short{"AltBracket", "\x1b[", keys::sequence_wait, "U+005B '[': ends 1 wait"},
                    Short{"AltO", "\x1bO", keys::sequence_wait, "U+004F 'O': ends 1 wait"},
                    Short{"RxvtAltBracket", "\x1b\x1b[", keys::sequence_wait, "U+005B '[': ends 1 wait"},
                    Short{"BegunNeverEnded", "\x1b[1;", keys::sequence_wait, "code 0x1B, a control key: ends 1 wait"},
                    Short{"CharacterNeverEnded", "\xe2\x82", keys::sequence_wait, "U+FFFD '\xef\xbf\xbd': ends 1 wait"},
                    Short{"AltCharacterNeverEnded", "\x1b\xc3", keys::sequence_wait,
                          "U+FFFD '\xef\xbf\xbd': ends 1 wait"}),
    named_rows::name<Short>);

// A lone Escape's wait is the short one: it ends well before a begun sequence's would.
TEST(ShortInput, ALoneEscapeDoesNotTakeTheSequencesWait)
{
    std::chrono::steady_clock::duration took{};
    const Short escape{"LoneEscape", "\x1b", keys::escape_wait, "code 0x1B, a control key: ends 1 wait"};
    for (int run = 0; run < 5; ++run) {
        ASSERT_NO_FATAL_FAILURE(time_the_line(escape, took));
        if (took < keys::sequence_wait)
            return;
    }
    FAIL() << "a lone Escape took the begun sequence's wait, 5 times in a row";
}

// --- A stop, and a reader run late --------------------------------------------------------------------

// A shell's line editor's mode during a stop: no echo, no line editing, as bash's gives the terminal
// while it reads `fg`.
void line_editor_mode(termios& t)
{
    t.c_lflag &= ~tcflag_t(ECHO | ICANON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// Types a lone Escape at the tool's first wait and returns once the tool holds it, within its wait;
// false where this machine was too slow to get there before the wait ended (or the tool ended).
bool escape_held(pty::Process& p)
{
    p.type("\x1b");
    const auto typed = std::chrono::steady_clock::now();
    return pieces::holds_what_was_typed(p) && p.screen() == header() &&
           std::chrono::steady_clock::now() - typed < keys::escape_wait / 2;
}

// A signal that stops the program, and its name.
struct Stop {
    int number;
    const char* name;
};

class StopAfterEscape : public testing::TestWithParam<Stop> {};

// Escape, a stop within its wait, a key typed during the stop: Escape, then the key, as two keys. The
// stop is silence, however short, and what came during it is not the rest of the Escape.
TEST_P(StopAfterEscape, EndsTheEscapeAndTheKeyTypedDuringTheStopIsAKeyOfItsOwn)
{
    const int sig = GetParam().number;
    for (int run = 0; run < 5; ++run) {
        pty::Process p(keycodes_exe, {.as_job = true});
        ASSERT_TRUE(checks::raw_mode(p));
        if (!escape_held(p))
            continue;
        ASSERT_EQ(kill(p.pid(), sig), 0) << std::strerror(errno);
        ASSERT_TRUE(checks::stopped_by(p, {sig}));
        termios shell = p.mode_at_start();
        line_editor_mode(shell);
        p.set_mode(shell);
        p.type("q");
        ASSERT_EQ(kill(p.pid(), SIGCONT), 0) << std::strerror(errno);
        expect_shown(p, line("\x1b", "code 0x1B, a control key: ends 1 wait") + line("q", "U+0071 'q': ends 1 wait"));
        return;
    }
    GTEST_SKIP() << "too busy: the Escape's wait ended before the stop, 5 times";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopAfterEscape,
                         testing::Values(Stop{SIGTSTP, "SIGTSTP"}, Stop{SIGTTIN, "SIGTTIN"}, Stop{SIGTTOU, "SIGTTOU"},
                                         Stop{SIGSTOP, "SIGSTOP"}),
                         named_rows::name<Stop>);

// A reader that a busy machine runs late, here held still by a tracer (no stop, no signal) while it
// sleeps in select(), as the rest of a key comes and its wait runs out: once it runs again it joins
// the bytes, one key. The system starts that select() again, and it finds the bytes itself: the one
// look that a wait whose deadline has passed gives before it ends is tested on its own, on a pipe
// (wait_readable_test.cpp).
TEST(LateReader, JoinsTheBytesOfAKeyThatCameWhileItWasHeld)
{
    for (int run = 0; run < 5; ++run) {
        pty::Process p(keycodes_exe);
        ASSERT_TRUE(checks::raw_mode(p));
        if (!escape_held(p))
            continue;
        if (ptrace(PTRACE_SEIZE, p.pid(), nullptr, nullptr) != 0)
            GTEST_SKIP() << "no tracing here (" << std::strerror(errno) << ")";
        ASSERT_EQ(ptrace(PTRACE_INTERRUPT, p.pid(), nullptr, nullptr), 0) << std::strerror(errno);
        int status = 0;
        ASSERT_EQ(waitpid(p.pid(), &status, __WALL), p.pid()) << std::strerror(errno);
        ASSERT_TRUE(WIFSTOPPED(status)) << pty::how_ended(status);
        if (p.quiet_for(1ms); p.screen() != header()) { // the Escape's wait ended before the reader was held
            ASSERT_EQ(ptrace(PTRACE_DETACH, p.pid(), nullptr, nullptr), 0) << std::strerror(errno);
            continue;
        }
        p.type("[A");
        std::this_thread::sleep_for(3 * keys::escape_wait); // the Escape's wait runs out meanwhile
        ASSERT_EQ(ptrace(PTRACE_DETACH, p.pid(), nullptr, nullptr), 0) << std::strerror(errno);
        expect_shown(p, line("\x1b[A", "codes 0xE0 0x48: ends 2 waits"));
        return;
    }
    GTEST_SKIP() << "too busy: the Escape's wait ended before the reader was held, 5 times";
}

} // namespace
