// The entry point: runs the demonstration, then reports output that could not be written.
#include "output.hpp"
#include "selfcall.hpp"

int main()
{
    return output::close_stdout("selfcall", selfcall::main());
}
