// The entry point: prepares the output, runs the demonstration, then reports output that could not be
// written.
#include "output.hpp"
#include "selfcall.hpp"

int main()
{
    output::watch_stdout();
    return output::close_stdout("selfcall", selfcall::main());
}
