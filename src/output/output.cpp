// The end of a program's output, as careful C tools end theirs: the stream's error flag says whether a
// write failed before, and closing the stream writes what it still holds.
#include "output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

int output::close_stdout(const char* program, int status, int earlier)
{
    const bool failed_before = std::ferror(stdout) != 0;
    errno = 0;
    const bool failed_now = std::fclose(stdout) != 0;
    if (!failed_before && !failed_now)
        return status;
    const int reason = failed_now && errno != 0 ? errno : earlier;
    if (reason != 0)
        std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(reason));
    else
        std::fprintf(stderr, "%s: write error\n", program);
    return 1;
}
