// The end of a program's output: a write that failed, now or earlier in the run, makes the exit status 1.
#include "output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

int output::close_stdout(const char* program, int status)
{
    // A write that failed earlier left its reason in errno: nothing since clears it (the key wait keeps
    // errno as it found it).
    const int earlier = errno;
    const bool failed_before = std::ferror(stdout) != 0;
    errno = 0;
    const bool failed_now = std::fclose(stdout) != 0;
    if (!failed_before && !failed_now)
        return status;

    const int reason = failed_now && errno != 0 ? errno : earlier;
    std::fprintf(stderr, "%s: write error: %s\n", program, reason != 0 ? std::strerror(reason) : "unknown error");
    return 1;
}
