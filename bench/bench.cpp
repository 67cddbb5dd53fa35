// Benchmarks: the program against the plainest rendering of it (baseline.c), side by side in one run.
// Absolute times drift on shared machines, so each figure is reported as a ratio to the baseline,
// except where the goal is absolute (the lone Escape, the CPU while waiting).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty.hpp"
#include "transcript.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* program = SELFCALL_EXE;
constexpr const char* baseline = BASELINE_EXE;

struct Stats {
    double median;
    double p99;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))]; };
    return {at(0.5), at(0.99)};
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

// The screen up to and with the line that wait k releases.
std::string released_by(std::size_t k)
{
    return transcript::first(transcript::waits[k] + 1, "\r\n");
}

// Microseconds from `key` typed at each of the given waits until the line that wait releases is on
// the screen; the rest of the run is finished with plain keys.
void key_to_screen(const char* exe, const std::string& key, const std::vector<std::size_t>& at,
                   std::vector<double>& out)
{
    pty::Process p{std::string(exe)};
    for (const std::size_t k : at) {
        if (!transcript::at_wait(p, k))
            fail(std::string(exe) + ": did not reach its wait");
        const auto start = Clock::now();
        p.type(key);
        if (!p.wait_for_screen(released_by(k)))
            fail(std::string(exe) + ": the key released nothing");
        out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    p.type("abcd");
    if (!pty::exited_with(p.wait_exit(), 0))
        fail(std::string(exe) + ": did not finish");
}

// Nanoseconds of CPU the process used, from /proc/PID/schedstat.
std::optional<long long> cpu_ns(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    if (!(in >> ns))
        return std::nullopt;
    return ns;
}

// CPU nanoseconds used during one second of a key wait.
std::optional<long long> cpu_while_waiting(const char* exe)
{
    pty::Process p{std::string(exe)};
    if (!transcript::at_wait(p, 0))
        fail(std::string(exe) + ": did not reach its wait");
    std::this_thread::sleep_for(100ms); // let it settle into the read
    const std::optional<long long> before = cpu_ns(p.pid());
    std::this_thread::sleep_for(1s);
    const std::optional<long long> after = cpu_ns(p.pid());
    p.type("abcd");
    p.wait_exit();
    if (!before || !after)
        return std::nullopt;
    return *after - *before;
}

std::string find_in_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (const std::filesystem::path candidate = std::filesystem::path(dir) / name; std::filesystem::exists(candidate))
            return candidate.string();
    return "";
}

// Instructions of a whole run with no terminal and output to /dev/null, counted by callgrind.
std::optional<long long> instructions(const std::string& valgrind, const char* exe)
{
    const std::string out = (std::filesystem::temp_directory_path() / "selfcall-bench.callgrind").string();
    pty::Process p(valgrind, {.args = {"--tool=callgrind", "--callgrind-out-file=" + out, exe}, .no_terminal = true});
    if (!pty::exited_with(p.wait_exit(), 0))
        return std::nullopt;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("summary: ", 0) == 0) {
            std::filesystem::remove(out);
            return std::stoll(line.substr(9));
        }
    return std::nullopt;
}

// System calls made per wait after the first, as strace sees them: everything from the end of the
// first key's read through the fourth key's read, but the output's writes, over three waits.
std::optional<double> syscalls_per_wait(const std::string& strace, const char* exe)
{
    const std::string out = (std::filesystem::temp_directory_path() / "selfcall-bench.strace").string();
    pty::Process p(strace, {.args = {"-o", out, exe}});
    for (std::size_t k = 0; k < 4; ++k) {
        if (!transcript::at_wait(p, k))
            fail(std::string(exe) + ": did not reach its wait under strace");
        p.type(std::string(1, char('a' + k)));
    }
    if (!pty::exited_with(p.wait_exit(), 0))
        return std::nullopt;
    std::ifstream in(out);
    int keys_read = 0;
    long calls = 0;
    for (std::string line; std::getline(in, line) && keys_read < 4;) {
        const bool call = line.find('(') != std::string::npos && line[0] != '-' && line[0] != '+'; // not a signal
        if (keys_read >= 1 && call && line.rfind("write(", 0) != 0)
            ++calls;
        const std::string key = std::string(", \"") + char('a' + keys_read) + "\", ";
        if (line.rfind("read(", 0) == 0 && line.find(key) != std::string::npos)
            ++keys_read;
    }
    std::filesystem::remove(out);
    if (keys_read < 4)
        return std::nullopt;
    return double(calls) / 3;
}

void row(const char* what, double ours, double base, const char* unit, double goal)
{
    const double ratio = ours / base;
    std::printf("%-34s %10.1f %-3s %10.1f %-3s %7.3f   <= %.2f  %s\n", what, ours, unit, base, unit, ratio, goal,
                ratio <= goal ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 150;
    if (runs < 1) {
        std::fprintf(stderr, "usage: selfcall_bench [runs]\n");
        return 2;
    }
    std::printf("selfcall benchmarks: program against baseline, alternating run by run\n\n");
    std::printf("%-34s %14s %14s %7s   %s\n", "", "program", "baseline", "ratio", "goal");

    std::vector<double> ours;
    std::vector<double> base;
    for (long r = 0; r < runs; ++r) {
        key_to_screen(program, "x", {0, 1, 2, 3}, ours);
        key_to_screen(baseline, "x", {0, 1, 2, 3}, base);
    }
    const Stats o = stats(ours);
    const Stats b = stats(base);
    row("key to screen, median", o.median, b.median, "us", 1.05);
    row("key to screen, 99th percentile", o.p99, b.p99, "us", 1.10);

    std::vector<double> arrow_ours;
    std::vector<double> arrow_base;
    for (long r = 0; r < runs; ++r) {
        key_to_screen(program, "\x1b[A", {0}, arrow_ours);
        key_to_screen(baseline, "\x1b[A", {0}, arrow_base);
    }
    const Stats ao = stats(arrow_ours);
    const Stats ab = stats(arrow_base);
    row("arrow key to screen, median", ao.median, ab.median, "us", 1.05);
    row("arrow key to screen, 99th pct", ao.p99, ab.p99, "us", 1.10);

    std::vector<double> escape;
    for (long r = 0; r < std::max(1L, runs / 5); ++r)
        key_to_screen(program, "\x1b", {0, 1, 2, 3}, escape);
    const Stats e = stats(escape);
    std::printf("%-34s %10.2f ms %14s %7s   <= 26 ms %s  (99th percentile %.2f ms)\n", "lone Escape to screen, median",
                e.median / 1000, "-", "-", e.median <= 26'000 ? "met" : "MISSED", e.p99 / 1000);

    const std::optional<long long> cpu_ours = cpu_while_waiting(program);
    const std::optional<long long> cpu_base = cpu_while_waiting(baseline);
    if (cpu_ours && cpu_base)
        std::printf("%-34s %10lld ns %10lld ns %7s   0 ns     %s\n", "CPU during a 1 s wait", *cpu_ours, *cpu_base, "-",
                    *cpu_ours == 0 ? "met" : "MISSED");
    else
        std::printf("%-34s (no /proc/PID/schedstat here)\n", "CPU during a 1 s wait");

    const std::string valgrind = find_in_path("valgrind");
    const std::optional<long long> ins_ours = valgrind.empty() ? std::nullopt : instructions(valgrind, program);
    const std::optional<long long> ins_base = valgrind.empty() ? std::nullopt : instructions(valgrind, baseline);
    if (ins_ours && ins_base)
        row("instructions, run with no terminal", double(*ins_ours), double(*ins_base), "", 1.05);
    else
        std::printf("%-34s (valgrind not found or failed)\n", "instructions, run with no terminal");

    const std::string strace = find_in_path("strace");
    const std::optional<double> calls_ours = strace.empty() ? std::nullopt : syscalls_per_wait(strace, program);
    const std::optional<double> calls_base = strace.empty() ? std::nullopt : syscalls_per_wait(strace, baseline);
    if (calls_ours && calls_base)
        std::printf("%-34s %10.1f %14.1f %7.3f   equal    %s\n", "system calls per wait after first", *calls_ours,
                    *calls_base, *calls_ours / *calls_base, *calls_ours == *calls_base ? "met" : "MISSED");
    else
        std::printf("%-34s (strace not found or failed)\n", "system calls per wait after first");

    std::printf("\n%zu key presses each for key to screen, %zu arrow presses, %zu lone Escapes\n", ours.size(),
                arrow_ours.size(), escape.size());
    return 0;
}
