// The entry point: prepares the output and the terminal, runs the demonstration, then reports output
// that could not be written.
#include "console.hpp"
#include "output.hpp"
#include "selfcall.hpp"

int main()
{
    output::watch_stdout();
    console::take_terminal(); // before the first line: keys typed while it is written are kept
    return output::close_stdout("selfcall", selfcall::main());
}
