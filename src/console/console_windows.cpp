// The key wait on the Windows console: the runtime's own key read.
#include "console.hpp"

#include <conio.h>

int console::getch()
{
    return _getch();
}
