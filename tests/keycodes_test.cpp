// tools/keycodes at a terminal: each key's bytes and what the waits make of them, the mode given back.
#include <gtest/gtest.h>

#include <string>

#include "pty.hpp"

namespace {

constexpr const char* keycodes = KEYCODES_EXE;

TEST(Keycodes, ShowsEachKeysBytesAndWaitsAndEndsOnTheSameKeyTwice)
{
    pty::Process p(keycodes);
    ASSERT_TRUE(p.wait_for_key_wait());
    p.type("\x1b[1;5A");
    ASSERT_TRUE(p.wait_for_key_wait());
    p.type("\x1b[I"); // a focus event: no key
    p.type("q");
    p.type("q");
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 0));
    const std::string& screen = p.screen();
    EXPECT_NE(screen.find("\"\\x1b[1;5A\"  codes 0xE0 0x8D: ends 2 waits"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\"\\x1b[I\"  no key press: ends no wait"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\"q\"  U+0071 'q': ends 1 wait"), std::string::npos) << screen;
    EXPECT_NE(screen.find("(the same key twice: done)"), std::string::npos) << screen;
    EXPECT_TRUE(pty::same_mode(p.mode(), p.mode_at_start()));
}

TEST(Keycodes, WithNoTerminalSaysSo)
{
    pty::Process p(keycodes, {.stderr_pipe = true, .no_terminal = true});
    EXPECT_TRUE(pty::exited_with(p.wait_exit(), 1));
    EXPECT_EQ(p.stderr_pipe(), "keycodes: no terminal to read (/dev/tty)\n");
}

} // namespace
