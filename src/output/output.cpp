// The end of a program's output: a write that failed, now or earlier in the run, makes the exit status 1.
#include "output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "first_failure.hpp"

int output::detail::first_failure = 0;

int output::close_stdout(const char* program, int status)
{
    // Where no failure was recorded as it happened (no stream of the program's own), the errno that a
    // failed write left is the reason it gave, if closing gives none.
    const int left = errno;
    const bool failed_before = std::ferror(stdout) != 0;
    errno = 0;
    const bool failed_now = std::fclose(stdout) != 0;
    if (!failed_before && !failed_now)
        return status;

    int reason = detail::first_failure;
    if (reason == 0)
        reason = failed_now && errno != 0 ? errno : left;
    std::fprintf(stderr, "%s: write error: %s\n", program, reason != 0 ? std::strerror(reason) : "unknown error");
    return 1;
}
