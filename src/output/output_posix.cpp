// Standard output that remembers its first failed write (POSIX): a stream of the program's own over
// descriptor 1, in place of the C library's, where the C library lets a program make one (glibc's
// fopencookie, the BSDs' and macOS's funopen) and replace stdout with it. Elsewhere stdout stays as it
// is.
#include "output.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <sys/types.h>
#include <unistd.h>

#include "first_failure.hpp"

#if defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__) || defined(__DragonFly__)
#define SELFCALL_OWN_STDOUT 1
#endif

namespace {

#if defined(SELFCALL_OWN_STDOUT)

// The size of the stream's buffer when standard output is a terminal: the longest line fits in it.
constexpr std::size_t line_buffer_size = 4096;

// Writes `size` bytes of `data` to descriptor 1, all of them: the number written, or -1 when none could
// be, the first failure's reason recorded. An interrupted write goes on.
ssize_t write_out(const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (output::detail::first_failure == 0)
            output::detail::first_failure = n < 0 ? errno : EIO;
        return done > 0 ? ssize_t(done) : -1;
    }
    return ssize_t(done);
}

#if defined(__GLIBC__)
ssize_t write_cookie(void* /*cookie*/, const char* data, std::size_t size)
{
    return write_out(data, size);
}

FILE* open_stream()
{
    return fopencookie(nullptr, "w", {nullptr, write_cookie, nullptr, nullptr});
}
#else
int write_cookie(void* /*cookie*/, const char* data, int size)
{
    return int(write_out(data, std::size_t(size)));
}

FILE* open_stream()
{
    return funopen(nullptr, nullptr, write_cookie, nullptr, nullptr);
}
#endif

#endif

} // namespace

void output::watch_stdout()
{
#if defined(SELFCALL_OWN_STDOUT)
    FILE* own = open_stream();
    if (own == nullptr)
        return;
    // A line at a time to a terminal; to anything else the stream's own full buffer, which holds the
    // whole run.
    if (isatty(STDOUT_FILENO) != 0 && std::setvbuf(own, nullptr, _IOLBF, line_buffer_size) != 0) {
        std::fclose(own);
        return;
    }
    stdout = own;
#endif
}
