/* The benchmarks' baseline: the same transcript in plain C, with the plainest key read a terminal
   allows (raw mode on, read one byte, mode back). Nothing can react faster through a terminal. */
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

static int i[1];

static int getch(void)
{
    struct termios saved;
    struct termios raw;
    unsigned char c = 0;
    ssize_t n = 0;
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return EOF;
    raw = saved;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    n = read(STDIN_FILENO, &c, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return n == 1 ? c : EOF;
}

static int demo(void)
{
    int (*p2f)(void) = &demo;
    if (demo == p2f) /* the same comparison as main == &main, without the self-comparison warning */
        printf("main = &main!\n");
    if (i == &i[0])
        printf("i = &i[0]!\n");
    if (i[0]++ < 1) {
        printf("\ni[0]=%d; es folgt: (*main)();\n", i[0]);
        (*demo)();
        printf("\ni[0]=%d; es folgt: main();\n", i[0]);
        demo();
        printf("\ni[0]=%d; es folgt: (*p2f)();\n", i[0]);
        (*p2f)();
    }
    getch();
    printf("i[0]=%d\n", i[0]);
    return 0;
}

int main(void)
{
    return demo();
}
