// Benchmarks: the program against the plainest rendering of it (baseline.c), side by side in one run.
// Absolute times drift on shared machines, so each figure is reported as a ratio to the baseline,
// except where the goal is absolute (the lone Escape, the CPU while waiting).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#include <sys/syscall.h>
#endif
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "escape_wait.hpp"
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

#if defined(__linux__)
// Whether `pid` sleeps in read() (/proc/PID/syscall names the call it sleeps in), if it can be told.
std::optional<bool> in_read(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string call;
    if (!(in >> call))
        return std::nullopt;
    return call == std::to_string(SYS_read);
}

// This process and the ones it starts run on one CPU: steadier figures, where the platform allows it.
bool pin_to_one_cpu()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    if (sched_getaffinity(0, sizeof one, &one) != 0)
        return false;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &one))
        ++first;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}
#else
std::optional<bool> in_read(pid_t /*pid*/)
{
    return std::nullopt;
}
bool pin_to_one_cpu()
{
    return false;
}
#endif

// Wait k has begun, and the process sleeps in read(), as it is when a person types; where that cannot
// be told, once the wait's mode is set.
bool asleep_at_wait(pty::Process& p, std::size_t k)
{
    if (!transcript::at_wait(p, k))
        return false;
    for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;
         std::this_thread::sleep_for(std::chrono::microseconds(20))) {
        const std::optional<bool> reading = in_read(p.pid());
        if (!reading || *reading)
            return true;
    }
    return false;
}

// Microseconds from `key` typed at wait k, once `p` sleeps in its read there, until the line that wait
// releases is on the screen.
double time_key(pty::Process& p, const char* exe, const std::string& key, std::size_t k)
{
    if (!asleep_at_wait(p, k))
        fail(std::string(exe) + ": did not reach its wait");
    const auto start = Clock::now();
    p.type(key);
    if (!p.wait_for_screen(transcript::screen_after_wait(k)))
        fail(std::string(exe) + ": the key released nothing");
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void finish(pty::Process& p, const char* exe)
{
    if (const std::optional<int> status = p.wait_exit(); !pty::exited_with(status, 0))
        fail(std::string(exe) + ": did not finish: " + pty::how_ended(status) + ", expected exit 0");
}

// `key` typed at wait k, plain keys before it and after it.
double key_to_screen(const char* exe, const std::string& key, std::size_t k)
{
    pty::Process p{std::string(exe)};
    for (std::size_t before = 0; before < k; ++before) {
        if (!transcript::at_wait(p, before))
            fail(std::string(exe) + ": did not reach its wait");
        p.type("a");
    }
    const double us = time_key(p, exe, key, k);
    p.type("abcd");
    finish(p, exe);
    return us;
}

// `key` typed at every wait of one run.
void keys_to_screen(const char* exe, const std::string& key, std::vector<std::vector<double>>& out)
{
    pty::Process p{std::string(exe)};
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k].push_back(time_key(p, exe, key, k));
    finish(p, exe);
}

// Microseconds from the start of `exe` until its first line is on the screen; the run then goes on to
// its end, a plain key at each wait.
double start_to_first_line(const char* exe)
{
    const auto start = Clock::now();
    pty::Process p{std::string(exe)};
    if (!p.wait_for_screen(transcript::first(1, "\r\n")))
        fail(std::string(exe) + ": showed no first line");
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    for (std::size_t k = 0; k < transcript::waits.size(); ++k) {
        if (!transcript::at_wait(p, k))
            fail(std::string(exe) + ": did not reach its wait");
        p.type("a");
    }
    finish(p, exe);
    return us;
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

// The first `name` in PATH's directories; those this user may not look into are passed over.
std::string find_in_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::error_code unreadable;
        if (const std::filesystem::path candidate = std::filesystem::path(dir) / name;
            std::filesystem::exists(candidate, unreadable))
            return candidate.string();
    }
    return "";
}

// A new, empty file of this run's own in the temporary directory (TMPDIR, else the system's), its name
// beginning with `name`: two benchmarks run at once never share one.
std::string temp_file(const std::string& name)
{
    std::error_code unset;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(unset);
    if (unset)
        fail("no temporary directory: " + unset.message());
    std::string path = (dir / (name + ".XXXXXX")).string();
    const int fd = mkstemp(path.data());
    if (fd < 0)
        fail("cannot make a file in " + dir.string() + ": " + std::strerror(errno));
    close(fd);
    return path;
}

// Removes a file of the benchmark's own, if it is there.
void remove_file(const std::string& file)
{
    std::error_code gone;
    std::filesystem::remove(file, gone);
}

// Instructions of a whole run with no terminal and output to /dev/null, counted by callgrind; with
// `only_in`, those within that function and what it calls alone.
std::optional<long long> instructions(const std::string& valgrind, const char* exe, const std::string& only_in = "")
{
    const std::string out = temp_file("selfcall-bench.callgrind");
    std::vector<std::string> args = {"--tool=callgrind", "--callgrind-out-file=" + out};
    if (!only_in.empty())
        args.insert(args.end(), {"--collect-atstart=no", "--toggle-collect=" + only_in});
    args.emplace_back(exe);
    pty::Process p(valgrind, {.args = args, .no_terminal = true});
    std::optional<long long> count;
    if (pty::exited_with(p.wait_exit(), 0)) {
        std::ifstream in(out);
        for (std::string line; !count && std::getline(in, line);)
            if (line.rfind("summary: ", 0) == 0)
                count = std::strtoll(line.c_str() + 9, nullptr, 10);
    }
    remove_file(out);
    return count;
}

// The calls in strace's record `out` from the end of the first key's read through the fourth key's
// read, but the output's writes; nothing where the four keys' reads are not all in it.
std::optional<long> later_calls(const std::string& out)
{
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
    if (keys_read < 4)
        return std::nullopt;
    return calls;
}

// System calls made for waits 2 to 4, as strace sees them: everything from the end of the first key's
// read through the fourth key's read, but the output's writes.
std::optional<long> syscalls_for_later_waits(const std::string& strace, const char* exe)
{
    const std::string out = temp_file("selfcall-bench.strace");
    pty::Process p(strace, {.args = {"-o", out, exe}});
    for (std::size_t k = 0; k < 4; ++k) {
        if (!transcript::at_wait(p, k)) {
            remove_file(out);
            fail(std::string(exe) + ": did not reach its wait under strace");
        }
        p.type(std::string(1, char('a' + k)));
    }
    const std::optional<long> calls = pty::exited_with(p.wait_exit(), 0) ? later_calls(out) : std::nullopt;
    remove_file(out);
    return calls;
}

// The goals met and those missed, for the last line. A goal belongs to a figure ("key median") and,
// for the figures taken at each wait, to a wait (0 for none); the figures keep the order they are
// first reported in.
class Goals {
public:
    void count(bool met, const std::string& figure, std::size_t wait)
    {
        ++total_;
        if (met) {
            ++met_;
            return;
        }
        auto at = std::find_if(missed_.begin(), missed_.end(), [&](const Missed& m) { return m.figure == figure; });
        if (at == missed_.end())
            at = missed_.insert(missed_.end(), Missed{figure, ""});
        if (wait > 0)
            at->waits.append(" ").append(std::to_string(wait));
    }

    // "goals: 15 of 19 met; missed: key 1 2 3, Up p99 3, first line": each figure (a key's median by
    // its key's name alone) with the waits where it missed, which are left out where the line would be
    // wider than 80 columns.
    [[nodiscard]] std::string summary() const
    {
        std::string counted = "goals: ";
        counted.append(std::to_string(met_)).append(" of ").append(std::to_string(total_)).append(" met");
        if (missed_.empty())
            return counted;
        std::string with_waits = counted.append("; missed:");
        std::string without = with_waits;
        for (std::size_t k = 0; k < missed_.size(); ++k) {
            const char* sep = k == 0 ? " " : ", ";
            with_waits.append(sep).append(missed_[k].figure).append(missed_[k].waits);
            without.append(sep).append(missed_[k].figure);
        }
        return with_waits.size() <= 80 ? with_waits : without;
    }

private:
    struct Missed {
        std::string figure;
        std::string waits; // " 1 3"
    };
    int total_ = 0;
    int met_ = 0;
    std::vector<Missed> missed_;
};

// One row of the table, within 80 columns: the label, the program's figure and the baseline's (NaN:
// none) in `unit`, their ratio, the goal and whether it was met. `digits` after the point.
struct Row {
    const char* label;
    double ours;
    double base;
    const char* unit;
    int digits;
};

constexpr double none = std::numeric_limits<double>::quiet_NaN();

void print_row(const Row& r, const std::string& goal, const char* verdict)
{
    char base[16] = "-";
    char ratio[16] = "-";
    if (!std::isnan(r.base))
        std::snprintf(base, sizeof base, "%.*f", r.digits, r.base);
    if (!std::isnan(r.base) && r.base != 0)
        std::snprintf(ratio, sizeof ratio, "%.3f", r.ours / r.base);
    char line[128];
    std::snprintf(line, sizeof line, "%-27s %9.*f %-2s %9s %-2s %6s  %-8s %s", r.label, r.digits, r.ours, r.unit, base,
                  std::isnan(r.base) ? "" : r.unit, ratio, goal.c_str(), verdict);
    std::string text = line;
    text.erase(text.find_last_not_of(' ') + 1); // a row without a goal ends at its ratio
    std::printf("%s\n", text.c_str());
}

// A figure whose goal is its ratio to the baseline's: at most `goal`.
void ratio_row(Goals& goals, const Row& r, double goal, const std::string& figure, std::size_t wait = 0)
{
    char text[16];
    std::snprintf(text, sizeof text, "<= %g", goal);
    const bool met = r.ours / r.base <= goal;
    print_row(r, text, met ? "met" : "MISSED");
    goals.count(met, figure, wait);
}

// A figure whose goal is a bound of its own, in its unit.
void bound_row(Goals& goals, const Row& r, double bound, const std::string& figure)
{
    char text[16];
    std::snprintf(text, sizeof text, "<= %.0f %s", bound, r.unit);
    const bool met = r.ours <= bound;
    print_row(r, text, met ? "met" : "MISSED");
    goals.count(met, figure, 0);
}

// A figure shown without a goal.
void info_row(const Row& r)
{
    print_row(r, "", "");
}

// The goal of a figure at par with the baseline's: within what run-to-run drift moves a median.
constexpr double par = 1.05;

// Microseconds that the baseline's extra calls on a key's path take, the median of `times`: after its
// read it sets the terminal's mode back (tcsetattr from its raw mode to the saved one) before it writes
// the line, where the program only writes it. Timed here, on a pseudo-terminal of the benchmark's own,
// with nothing else in between: a lower bound of what they cost a process just woken by its key.
double baselines_extra_calls_us(long times)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        fail(std::string("no pseudo-terminal: ") + std::strerror(errno));
    const char* name = ptsname(master);
    const int terminal = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    termios saved{};
    if (terminal < 0 || tcgetattr(terminal, &saved) != 0)
        fail(std::string("cannot open the pseudo-terminal: ") + std::strerror(errno));
    termios raw = saved; // as baseline.c makes it
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    std::vector<double> us;
    for (long k = 0; k < times; ++k) {
        tcsetattr(terminal, TCSANOW, &raw);
        const auto start = Clock::now();
        tcsetattr(terminal, TCSANOW, &saved);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    close(terminal);
    close(master);
    return stats(us).median;
}

// A key at each wait and Up at waits 1 to 3, typed in `runs` runs of each program, alternating. At
// waits 1 to 3 the program has nothing to do after a key but show the next line, where the baseline
// restores the mode first: the goal is par less what those calls of the baseline cost, against the
// baseline's median there (rounded down to a thousandth). After the last wait both restore the mode
// and end: par. Up's goal stays at par: its further bytes are read one at a time, so that no byte
// beyond the key is taken from the terminal.
void report_key_to_screen(Goals& goals, long runs)
{
    const double extra_us = baselines_extra_calls_us(runs * 10);
    info_row({"baseline's mode set back", extra_us, none, "us", 2});
    std::vector<std::vector<double>> plain_ours(4);
    std::vector<std::vector<double>> plain_base(4);
    std::vector<std::vector<double>> up_ours(3);
    std::vector<std::vector<double>> up_base(3);
    for (long r = 0; r < runs; ++r) {
        keys_to_screen(program, "x", plain_ours);
        keys_to_screen(baseline, "x", plain_base);
        for (std::size_t k = 0; k < up_ours.size(); ++k) {
            up_ours[k].push_back(key_to_screen(program, "\x1b[A", k));
            up_base[k].push_back(key_to_screen(baseline, "\x1b[A", k));
        }
    }
    // The goal at wait k, from the baseline's median there: par, less the baseline's extra calls where
    // `ahead` says that the program is spared them.
    const auto goal_at = [extra_us](double base_median, bool ahead) {
        return ahead ? std::floor(par * (1 - extra_us / base_median) * 1000) / 1000 : par;
    };
    const auto report = [&](const std::string& what, const std::vector<std::vector<double>>& ours,
                            const std::vector<std::vector<double>>& base, const std::vector<bool>& ahead) {
        for (std::size_t k = 0; k < ours.size(); ++k) {
            const Stats o = stats(ours[k]);
            const Stats b = stats(base[k]);
            const std::string at = what + " at wait " + std::to_string(k + 1);
            ratio_row(goals, {(at + ", median").c_str(), o.median, b.median, "us", 1}, goal_at(b.median, ahead[k]),
                      what, k + 1);
            ratio_row(goals, {(at + ", 99th pct").c_str(), o.p99, b.p99, "us", 1}, 1.10, what + " p99", k + 1);
        }
    };
    report("key", plain_ours, plain_base, {true, true, true, false});
    report("Up", up_ours, up_base, {false, false, false});
}

// From the start to the first line on the screen, in `runs` runs of each, alternating: at par.
void report_start_to_first_line(Goals& goals, long runs)
{
    std::vector<double> ours;
    std::vector<double> base;
    for (long r = 0; r < runs; ++r) {
        ours.push_back(start_to_first_line(program));
        base.push_back(start_to_first_line(baseline));
    }
    const Stats o = stats(ours);
    const Stats b = stats(base);
    ratio_row(goals, {"start to first line, median", o.median, b.median, "us", 1}, par, "first line");
    info_row({"start to first line, 99th", o.p99, b.p99, "us", 1});
}

// Types `key` at every wait of `runs` runs of the program; returns the times to the screen of all
// their waits together.
std::vector<double> every_wait(const std::string& key, long runs)
{
    std::vector<std::vector<double>> waits(4);
    for (long r = 0; r < runs; ++r)
        keys_to_screen(program, key, waits);
    std::vector<double> all;
    for (const std::vector<double>& at : waits)
        all.insert(all.end(), at.begin(), at.end());
    return all;
}

// Escape typed at every wait of runs / 5 runs: the silence that tells it from a sequence, and no more.
void report_lone_escape(Goals& goals, long runs)
{
    const Stats e = stats(every_wait("\x1b", std::max(1L, runs / 5)));
    const double goal_ms = double(keys::escape_wait.count()) + 1;
    bound_row(goals, {"lone Escape, median", e.median / 1000, none, "ms", 2}, goal_ms, "Escape");
    info_row({"lone Escape, 99th pct", e.p99 / 1000, none, "ms", 2});
}

// Alt+[ typed at every wait of runs / 20 runs: the bytes of a begun sequence, which end their wait after
// the begun sequence's silence. Shown without a goal: the wait is a length the header sets, and the
// figure shows that it is kept.
void report_begun_sequence(long runs)
{
    const Stats b = stats(every_wait("\x1b[", std::max(1L, runs / 20)));
    info_row({"begun sequence, median", b.median / 1000, none, "ms", 1});
}

void report_cpu_while_waiting(Goals& goals)
{
    const std::optional<long long> ours = cpu_while_waiting(program);
    const std::optional<long long> base = cpu_while_waiting(baseline);
    if (ours && base)
        bound_row(goals, {"CPU during a 1 s wait", double(*ours), double(*base), "ns", 0}, 0, "CPU");
    else
        std::printf("%-27s (no /proc/PID/schedstat here)\n", "CPU during a 1 s wait");
}

// The whole run's instructions may be this much of the baseline's, set when what the program does
// beyond it (signal handlers, job control, the Escape wait) took 3.8 % of the baseline's run, with
// each library function bound at its first call.
constexpr double instructions_par = 1.045;

// The whole run's instructions with no terminal. Each build binds every library function it imports
// at the start (BIND_NOW), called or not: the loader's relocation of a program (glibc's
// _dl_relocate_object) grows with its imports, some 600 instructions each, and the program imports
// more than the baseline. The goal is the baseline's run at instructions_par plus what the program's
// relocation takes beyond the baseline's, counted in the same runs, against the baseline's (rounded
// down to a thousandth): a miss is the program's own work grown. Where the loader has no such function
// nothing is counted there, and the goal is instructions_par.
void report_instructions(Goals& goals)
{
    const std::string valgrind = find_in_path("valgrind");
    const auto count = [&](const char* exe, const std::string& only_in = "") {
        return valgrind.empty() ? std::nullopt : instructions(valgrind, exe, only_in);
    };
    const std::optional<long long> ours = count(program);
    const std::optional<long long> base = count(baseline);
    const std::optional<long long> ours_binding = count(program, "_dl_relocate_object");
    const std::optional<long long> base_binding = count(baseline, "_dl_relocate_object");
    if (!ours || !base || !ours_binding || !base_binding) {
        std::printf("%-27s (valgrind not found or failed)\n", "instructions, no terminal");
        return;
    }
    info_row({"binding at the start", double(*ours_binding), double(*base_binding), "", 0});
    const auto extra_binding = double(*ours_binding - *base_binding);
    const double goal = std::floor((instructions_par + extra_binding / double(*base)) * 1000) / 1000;
    ratio_row(goals, {"instructions, no terminal", double(*ours), double(*base), "", 0}, goal, "instructions");
}

// Waits 2 to 4 find the terminal in raw mode: a look at the mode and a read each.
void report_syscalls_for_later_waits(Goals& goals)
{
    constexpr double goal = 6;
    const std::string strace = find_in_path("strace");
    const std::optional<long> ours = strace.empty() ? std::nullopt : syscalls_for_later_waits(strace, program);
    const std::optional<long> base = strace.empty() ? std::nullopt : syscalls_for_later_waits(strace, baseline);
    if (ours && base)
        bound_row(goals, {"system calls, waits 2 to 4", double(*ours), double(*base), "", 0}, goal, "system calls");
    else
        std::printf("%-27s (strace not found or failed)\n", "system calls, waits 2 to 4");
}

} // namespace

int main(int argc, char** argv)
{
    long runs = 150;
    bool pinned = false;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--pin") == 0)
            pinned = true;
        else
            runs = std::strtol(argv[a], nullptr, 10);
    }
    if (runs < 1) {
        std::fprintf(stderr, "usage: selfcall_bench [runs] [--pin]\n");
        return 2;
    }
    // Always false where the platform cannot pin, which is what cppcheck reads.
    // cppcheck-suppress knownConditionTrueFalse
    if (pinned && !pin_to_one_cpu()) {
        std::fprintf(stderr, "bench: cannot pin to one CPU here\n");
        return 2;
    }
    std::printf("selfcall benchmarks: program against baseline, alternating run by run\n\n");
    std::printf("%-27s %12s %12s %6s  %s\n", "", "program", "baseline", "ratio", "goal");
    Goals goals;
    report_key_to_screen(goals, runs);
    report_start_to_first_line(goals, runs);
    report_lone_escape(goals, runs);
    report_begun_sequence(runs);
    report_cpu_while_waiting(goals);
    report_instructions(goals);
    report_syscalls_for_later_waits(goals);
    std::printf("\n%ld runs of each: %ld presses of each key at each wait%s\n", runs, runs,
                pinned ? ", all on one CPU" : "");
    std::printf("%s\n", goals.summary().c_str());
    return 0;
}
