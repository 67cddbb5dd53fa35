// wait_readable(), where the reader sleeps until a key's bytes come, on a pipe: a deadline already
// passed still gives one look, so that a byte already there is found however late the reader runs;
// with no byte the wait ends at its deadline and not before; a byte written meanwhile ends it; and a
// descriptor that is not open is an error.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "monotonic_clock.hpp"
#include "pieces.hpp"
#include "wait_readable.hpp"

namespace console {

// GoogleTest shows a wait's outcome by its name.
inline void PrintTo(Ready r, std::ostream* os)
{
    *os << (r == Ready::yes ? "Ready::yes" : r == Ready::timeout ? "Ready::timeout" : "Ready::error");
}

} // namespace console

namespace {

using console::MonotonicClock;
using console::Ready;
using console::wait_readable;

// A pipe, both ends closed at the end of the test.
class Pipe {
public:
    Pipe()
    {
        if (pipe(fds_) != 0)
            error_ = errno;
    }
    ~Pipe()
    {
        for (const int fd : fds_)
            if (fd >= 0)
                close(fd);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // The errno of pipe() where it failed; 0 where the pipe is open.
    [[nodiscard]] int error() const { return error_; }
    [[nodiscard]] int read_end() const { return fds_[0]; }
    // Writes one byte into the pipe; returns whether it did.
    [[nodiscard]] bool write_byte() const
    {
        const char b = 'x';
        return write(fds_[1], &b, 1) == 1;
    }

private:
    int fds_[2] = {-1, -1};
    int error_ = 0;
};

// A byte written into a pipe after `after`, unless the test is over first: a wait that ought to end
// without a byte but sleeps on then ends with Ready::yes, a wrong answer rather than a hang.
class LateByte {
public:
    LateByte(const Pipe& pipe, std::chrono::seconds after)
        : thread_([this, &pipe, after] {
              std::unique_lock lock(mutex_);
              if (!over_changed_.wait_for(lock, after, [this] { return over_; }))
                  (void)pipe.write_byte();
          })
    {}
    ~LateByte()
    {
        {
            const std::lock_guard lock(mutex_);
            over_ = true;
        }
        over_changed_.notify_one();
        thread_.join();
    }
    LateByte(const LateByte&) = delete;
    LateByte& operator=(const LateByte&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable over_changed_;
    bool over_ = false;
    std::thread thread_; // last: it starts once the rest is there
};

// What a wait with no byte ever written gets as its byte at last, where it sleeps on.
constexpr std::chrono::seconds byte_for_a_wait_that_sleeps_on{10};

// The calling thread's id, as /proc names it (Linux); elsewhere the process's, which nothing reads.
pid_t thread_id()
{
#if defined(__linux__)
    return pid_t(syscall(SYS_gettid));
#else
    return getpid();
#endif
}

// A reader that a busy machine ran late looks once its deadline has passed, and finds the byte that
// came meanwhile: at the deadline itself, and long after it.
TEST(WaitReadable, ADeadlinePassedStillFindsAByteThatIsThere)
{
    const Pipe p;
    ASSERT_EQ(p.error(), 0) << std::strerror(p.error());
    ASSERT_TRUE(p.write_byte()) << std::strerror(errno);
    const MonotonicClock::time_point now = MonotonicClock::now();
    EXPECT_EQ(wait_readable(p.read_end(), now), Ready::yes) << "at the deadline";
    EXPECT_EQ(wait_readable(p.read_end(), now - std::chrono::hours(1)), Ready::yes) << "an hour after it";
}

// With no byte there, that look ends the wait at once.
TEST(WaitReadable, ADeadlinePassedWithNoByteEndsAtOnce)
{
    const Pipe p;
    ASSERT_EQ(p.error(), 0) << std::strerror(p.error());
    const LateByte late(p, byte_for_a_wait_that_sleeps_on);
    EXPECT_EQ(wait_readable(p.read_end(), MonotonicClock::now() - std::chrono::seconds(1)), Ready::timeout)
        << "it waited for a byte instead of looking once";
}

// With no byte, the wait ends at its deadline: not before it, and not long after (when a byte comes).
TEST(WaitReadable, NoByteEndsTheWaitAtItsDeadlineAndNotBefore)
{
    const Pipe p;
    ASSERT_EQ(p.error(), 0) << std::strerror(p.error());
    const LateByte late(p, byte_for_a_wait_that_sleeps_on);
    const MonotonicClock::time_point deadline = MonotonicClock::now() + std::chrono::milliseconds(50);
    EXPECT_EQ(wait_readable(p.read_end(), deadline), Ready::timeout) << "it slept on past its deadline";
    EXPECT_GE(MonotonicClock::now(), deadline) << "it ended before its deadline";
}

// A byte written while the wait sleeps in select() ends it, with no limit and before a deadline. The
// byte is written once the system shows the waiting thread asleep in select(), where it tells; where
// it does not, at once.
TEST(WaitReadable, AByteWrittenWhileItWaitsEndsTheWait)
{
    const std::optional<MonotonicClock::time_point> deadlines[] = {std::nullopt,
                                                                   MonotonicClock::now() + std::chrono::minutes(1)};
    for (const std::optional<MonotonicClock::time_point>& deadline : deadlines) {
        const char* const which = deadline ? "before a deadline" : "with no limit";
        const Pipe p;
        ASSERT_EQ(p.error(), 0) << std::strerror(p.error());
        const pid_t waiting = thread_id();
        std::atomic<bool> returned{false};
        std::optional<bool> seen_in_select;
        bool written = false;
        std::thread writer([&] {
            const auto give_up = std::chrono::steady_clock::now() + byte_for_a_wait_that_sleeps_on;
            while (!returned && std::chrono::steady_clock::now() < give_up) {
                seen_in_select = pieces::in_select(waiting);
                if (seen_in_select != false)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            written = p.write_byte();
        });
        const Ready ready = wait_readable(p.read_end(), deadline);
        returned = true;
        writer.join();
        EXPECT_TRUE(written) << which;
        EXPECT_EQ(ready, Ready::yes) << which;
        EXPECT_NE(seen_in_select, false) << which << ": it returned, or spun, before the byte was written";
    }
}

// A descriptor that is not open ends the wait at once, with select()'s reason.
TEST(WaitReadable, ADescriptorNotOpenIsAnError)
{
    int closed = -1;
    {
        const Pipe p;
        ASSERT_EQ(p.error(), 0) << std::strerror(p.error());
        closed = p.read_end();
    }
    errno = 0;
    EXPECT_EQ(wait_readable(closed, std::nullopt), Ready::error);
    EXPECT_EQ(errno, EBADF) << std::strerror(errno);
}

} // namespace
