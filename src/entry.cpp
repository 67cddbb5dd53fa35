// The entry point: takes the terminal, runs the demonstration, then reports output that could not be
// written.
#include <cerrno>

#include "console.hpp"
#include "output.hpp"
#include "selfcall.hpp"

int main()
{
    console::take_terminal(); // before the first line: keys typed while it is written are kept
    const int status = selfcall::main();
    // The demonstration only writes lines and waits for keys, and the key wait keeps errno as it was:
    // errno is still what a failed write left.
    const int write_error = errno;
    return output::close_stdout("selfcall", status, write_error);
}
