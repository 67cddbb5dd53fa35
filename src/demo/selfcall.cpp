// The demonstration. A function's name used as a value is the function's address, and an array's name
// used as a value is the address of its first element; main then calls itself in three notations, the
// counter in i[0] keeping the nesting one level deep. Every entry waits for a key and prints the counter.
//
// The program's own ::main may not be called or have its address taken, so this main lives in a
// namespace and the entry point hands over to it. Every message ends in a line feed: to a terminal,
// standard output is line-buffered, so each line is on the screen before the wait that follows it.
#include "selfcall.hpp"

#include <cstdio>

#include "console.hpp"

namespace selfcall {

int i[1];

int main()
{
    int (*p2f)() = &main;

    if (main == &main)
        std::printf("main = &main!\n");
    if (i == &i[0])
        std::printf("i = &i[0]!\n");

    if (i[0]++ < 1) {
        std::printf("\ni[0]=%d; es folgt: (*main)();\n", i[0]);
        (*main)();
        std::printf("\ni[0]=%d; es folgt: main();\n", i[0]);
        main();
        std::printf("\ni[0]=%d; es folgt: (*p2f)();\n", i[0]);
        (*p2f)();
    }

    console::getch();
    std::printf("i[0]=%d\n", i[0]);
    return 0;
}

} // namespace selfcall
