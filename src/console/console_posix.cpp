// The key wait on a POSIX terminal: the program's one reader (key_reader.hpp), which holds the terminal
// in raw mode from the start of the run, or its first wait, to the run's end.
#include "console.hpp"

#include <cerrno>
#include <cstdio>

#include "key_reader.hpp"

namespace console {
namespace {

// The program's reader. Built at compile time, so that it exists before anything else does and calls
// nothing until it is used; destroyed at the normal exit, after the last line, which restores the
// terminal's saved mode.
constinit KeyReader reader;
constinit int pending_second = keys::none;

} // namespace
} // namespace console

void console::take_terminal()
{
    reader.take();
}

int console::getch()
{
    if (pending_second != keys::none) {
        const int second = pending_second;
        pending_second = keys::none;
        return second;
    }
    const int kept = errno;
    const Read r = reader.read();
    errno = kept;
    if (r.outcome != Read::Outcome::key)
        return EOF;
    pending_second = r.key.second;
    return r.key.code;
}
