// The key wait on the Windows console: the runtime's own key read, which sets the console's mode for
// each call. It keeps errno as it was, as console.hpp promises: a failed write's reason is kept nowhere
// else, and the end of the run reports it (output.hpp).
#include "console.hpp"

#include <cerrno>

#include <conio.h>

void console::take_terminal()
{}

int console::getch()
{
    const int reason = errno;
    const int code = _getch();
    errno = reason;
    return code;
}
