// A process run at a pseudo-terminal of its own.
#include "pty.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__APPLE__) || defined(__NetBSD__) || defined(__OpenBSD__)
#include <util.h>
#elif defined(__FreeBSD__) || defined(__DragonFly__)
#include <libutil.h>
#else
#include <pty.h>
#endif

namespace pty {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each call of within_deadline() counts these ten seconds afresh from its own start.
constexpr auto deadline = 10s;
// The longest sleep between two checks of a condition; pump() returns earlier when the terminal
// has output.
constexpr auto poll_step = 1ms;

// Reads errno, so call it directly after the system call that failed, before anything else can
// change it.
void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// In the child, between fork and exec: only plain system calls.
void redirect(int fd, int to)
{
    // open() returns the lowest free number, so with standard input closed it can return 0, which
    // is already the target; closing it then would undo the redirection.
    if (fd != to) {
        dup2(fd, to);
        close(fd);
    }
}

// If the file can't be opened, `to` keeps whatever it referred to before.
void open_onto(const char* path, int flags, int to)
{
    const int fd = ::open(path, flags);
    if (fd >= 0)
        redirect(fd, to);
}

} // namespace

std::vector<std::string> command(const std::string& program)
{
#if defined(SELFCALL_EMULATOR)
    // The braces let the macro expand to several comma-separated strings, each becoming a word of
    // its own.
    std::vector<std::string> words{SELFCALL_EMULATOR};
#else
    std::vector<std::string> words;
#endif
    words.push_back(program);
    return words;
}

std::string shell_command(const std::string& program)
{
    std::string line;
    for (const std::string& word : command(program)) {
        line += line.empty() ? "'" : " '";
        // Inside single quotes the shell takes everything literally except the quote itself, so
        // that one closes the quoting, adds an escaped quote and reopens it: it's becomes
        // 'it'\''s'.
        for (const char c : word)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

bool emulated()
{
    // The program always counts as one word, whatever its name, so a second word means that an
    // emulator stands before it.
    return command("").size() > 1;
}

Process::Process(const std::string& program, const Launch& launch)
{
    std::vector<std::string> args = launch.system_program ? std::vector<std::string>{program} : command(program);
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    // The lambda holds its own copy of `args`, so the pointers in argv stay valid up to execv().
    // execv() does not search PATH, so the first word has to be a path.
    start(
        [args] {
            std::vector<char*> argv;
            argv.reserve(args.size() + 1);
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv() fails; 127 is what a shell reports for a command it can't
            // find.
            _exit(127);
        },
        launch);
}

Process::Process(const std::function<int()>& body, const Launch& launch)
{
    // std::exit() runs the exit handlers and flushes stdio as a return from main would, which is
    // why start() empties the stdio buffers before it forks.
    start([body] { std::exit(body()); }, launch);
}

// Sets up the terminal and pipes, forks, then keeps the test's ends. The terminal's mode and
// suspension are settled before the fork, so the child can't run a single instruction under the
// wrong ones.
void Process::start(const std::function<void()>& child, const Launch& launch)
{
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
        fail("openpty");
    // An exec'd program must not inherit these two. The copies that dup2() makes for the standard
    // streams don't carry the flag, so those survive the exec.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    if (launch.adjust_mode) {
        termios t = mode();
        launch.adjust_mode(t);
        set_mode(t);
    }
    // Taken after adjust_mode, so a later comparison is against the mode the process really found.
    mode_at_start_ = mode();
    if (launch.output_suspended)
        suspend_output(true);

    std::fflush(nullptr); // nothing buffered here is written twice, once by the child's exit
    Pipes pipes;
    if (launch.out == Out::pipe || launch.out == Out::broken_pipe)
        if (pipe(pipes.out) != 0)
            fail("pipe");
    // Without a terminal standard error would go to /dev/null, so that case gets the pipe even
    // when stderr_pipe is not set.
    if ((launch.stderr_pipe || launch.no_terminal) && pipe(pipes.err) != 0)
        fail("pipe");
    // Closed before the fork, so no process ever holds a reading end and even the child's first
    // write finds the pipe broken.
    if (launch.out == Out::broken_pipe) {
        close(pipes.out[0]);
        pipes.out[0] = -1;
    }
    if (launch.as_job && (pipe(pipes.report) != 0 || pipe(pipes.command) != 0))
        fail("pipe");

    pid_ = fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ == 0)
        run_child(child, launch, pipes);

    if (pipes.out[1] >= 0)
        close(pipes.out[1]);
    if (pipes.err[1] >= 0)
        close(pipes.err[1]);
    out_pipe_ = pipes.out[0];
    err_pipe_ = pipes.err[0];
    if (launch.as_job) {
        // With the test's copy of the writing end closed, a session leader that dies early makes
        // the read below return 0 and fail, where it would otherwise block forever.
        close(pipes.report[1]);
        close(pipes.command[0]);
        command_ = pipes.command[1];
        report_ = pipes.report[0];
        // Blocks until the leader has reported the job's pid, so the pipe may become non-blocking
        // only after this.
        if (read(report_, &job_, sizeof job_) != sizeof job_)
            fail("the job's pid");
    }
    // drain() and the writes to the terminal rely on this to return rather than block. slave_ is
    // left out on purpose: the flag belongs to the open file, which the child's standard streams
    // share, so the program would see non-blocking input too.
    for (const int fd : {master_, out_pipe_, err_pipe_, report_})
        if (fd >= 0)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// In the child, between fork and exec: a session of its own with the terminal as its controlling
// terminal, a clean signal state, the standard streams as `launch` asks, then the job's session leader
// or the child itself.
void Process::run_child(const std::function<void()>& child, const Launch& launch, const Pipes& pipes) const
{
    // Only a session leader without a controlling terminal can acquire one, so this has to come
    // before TIOCSCTTY.
    setsid();
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int sig : launch.blocked)
        sigaddset(&blocked, sig);
    // Replaces the whole mask, so nothing blocked in the test leaks in. Both the mask and ignored
    // signals survive an exec.
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (const int sig : launch.ignored)
        signal(sig, SIG_IGN);
    // A child that crashes, perhaps as its test intends, leaves no core file.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);

    if (launch.no_terminal) {
        open_onto("/dev/null", O_RDONLY, STDIN_FILENO);
        open_onto("/dev/null", O_WRONLY, STDOUT_FILENO);
        open_onto("/dev/null", O_WRONLY, STDERR_FILENO);
    } else {
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        dup2(slave_, STDERR_FILENO);
    }
    // From here on each redirection replaces what the terminal or /dev/null put in place above, so
    // these steps must follow it.
    if (!launch.stdin_path.empty())
        open_onto(launch.stdin_path.c_str(), O_RDONLY, STDIN_FILENO);
    if (launch.out == Out::pipe || launch.out == Out::broken_pipe)
        redirect(pipes.out[1], STDOUT_FILENO);
    if (launch.out == Out::path)
        open_onto(launch.stdout_path.c_str(), O_WRONLY, STDOUT_FILENO);
    if (launch.out == Out::descriptor)
        dup2(launch.stdout_fd, STDOUT_FILENO);
    if (launch.out == Out::closed)
        close(STDOUT_FILENO);
    if (pipes.err[1] >= 0)
        redirect(pipes.err[1], STDERR_FILENO);
    for (const int fd : {pipes.out[0], pipes.err[0]})
        if (fd >= 0)
            close(fd);
    // The terminal hangs up only when the last descriptor of its master side is closed; a copy
    // kept here would defeat hang_up(). A child that runs a function never execs, so close-on-exec
    // would not help it.
    close(master_);
    if (launch.as_job) {
        close(pipes.report[0]);
        close(pipes.command[1]);
        lead_job(child, launch, pipes.report[1], pipes.command[0]);
    }
    close(slave_);
    child();
    _exit(127);
}

// In the child, as a shell: starts the job in a process group of its own, in the foreground unless
// asked otherwise, reports its pid and then each change of its state, and gives the terminal to the
// job ('j') or takes it back ('s') when told.
void Process::lead_job(const std::function<void()>& child, const Launch& launch, int report, int command) const
{
    const auto foreground = [this](pid_t group) { // as a shell does it: not stopped by SIGTTOU
        sigset_t ttou;
        sigset_t before;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &before);
        tcsetpgrp(slave_, group);
        sigprocmask(SIG_SETMASK, &before, nullptr);
    };
    const pid_t job = fork();
    if (job == 0) {
        close(report);
        close(command);
        // Both the job and its leader set the group, because either may run first after the fork:
        // the job must be in its group before it execs, and the leader before it hands that group
        // the terminal.
        setpgid(0, 0);
        if (!launch.in_background)
            foreground(getpid());
        close(slave_);
        child();
        _exit(127);
    }
    setpgid(job, job);
    if (!launch.in_background)
        foreground(job);
    if (write(report, &job, sizeof job) != sizeof job)
        _exit(126);
    // The loop below has to watch the job and the command pipe in turn, so neither may block it.
    fcntl(command, F_SETFL, fcntl(command, F_GETFL) | O_NONBLOCK);
    for (;;) {
        int status = 0;
        // WUNTRACED and WCONTINUED bring stops and resumptions as well as the end. Each status
        // goes to the test as a raw int, which over() and next_status() read back.
        const pid_t r = waitpid(job, &status, WUNTRACED | WCONTINUED | WNOHANG);
        if (r < 0)
            _exit(126);
        if (r == job) {
            if (write(report, &status, sizeof status) != sizeof status)
                _exit(126);
            if (WIFEXITED(status) || WIFSIGNALED(status))
                _exit(0);
        }
        char c = 0;
        // The job's group id equals its pid, as setpgid() made it the group's leader; getpgrp() is
        // the session leader's own group.
        if (read(command, &c, 1) == 1)
            foreground(c == 'j' ? job : getpgrp());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

Process::~Process()
{
    // The job goes first. Killing its session leader alone would not reliably end it, since it is
    // in another group.
    if (job_ > 0 && !status_)
        kill(job_, SIGKILL);
    // Without a job, a known status means that pid_ was already reaped and its number may belong
    // to another process. With one, the status is the job's, so the leader still has to be killed
    // and reaped.
    if (pid_ > 0 && !(status_ && job_ < 0)) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    for (const int fd : {master_, slave_, out_pipe_, err_pipe_, report_, command_})
        if (fd >= 0)
            close(fd);
}

void Process::type(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(std::size_t(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            fail("write to the terminal");
        // Also collects output meanwhile, so a process that is stuck writing to a full terminal
        // can get on and read.
        pump(poll_step); // the terminal's input queue is full: let the process read
    }
}

std::size_t Process::type_what_fits(std::string_view bytes)
{
    std::size_t typed = 0;
    while (typed < bytes.size()) {
        // A write may take only part of the bytes; `typed` moves on until the terminal answers
        // EAGAIN, which means that it takes no more now.
        const ssize_t n = write(master_, bytes.data() + typed, bytes.size() - typed);
        if (n > 0)
            typed += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN)
            break;
        else
            fail("write to the terminal");
    }
    pump(0ms);
    return typed;
}

void Process::suspend_output(bool suspended) const
{
    if (tcflow(slave_, suspended ? TCOOFF : TCOON) != 0)
        fail("tcflow");
}

// Reads until the end of the pipe or until nothing is waiting, which needs a non-blocking
// descriptor. For -1 it returns an empty string.
std::string Process::drain(int fd)
{
    std::string got;
    char buf[4096];
    ssize_t n = 0;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0)
        got.append(buf, std::size_t(n));
    return got;
}

// Collects what the process wrote, waiting up to `timeout` for something to come; true if any of it
// came to the terminal.
bool Process::pump(std::chrono::milliseconds timeout)
{
    bool came = false;
    if (master_ >= 0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(master_, &readable);
        // The whole timeout goes into the microseconds field, so it must stay below one second;
        // the callers pass 0 or 1 ms.
        timeval tv{0, suseconds_t(std::chrono::microseconds(timeout).count())};
        if (select(master_ + 1, &readable, nullptr, nullptr, &tv) > 0) {
            char buf[4096]; // one read, so that a waiter sees each piece of output as soon as it comes
            const ssize_t n = read(master_, buf, sizeof buf);
            came = n > 0;
            if (came)
                screen_.append(buf, std::size_t(n));
        }
    } else {
        // After hang_up() there is nothing to select on; sleeping keeps the waiting loops from
        // spinning.
        std::this_thread::sleep_for(timeout);
    }
    out_ += drain(out_pipe_);
    err_ += drain(err_pipe_);
    reports_ += drain(report_);
    return came;
}

// Once the process has ended (it, or for a job the job): collects what it left on the terminal and in
// the pipes, and says so. Stops stay unread for wait_stopped().
bool Process::over()
{
    if (!status_ && report_ < 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = status;
    }
    // Looks through the reports without removing them. With a stop, a continue and an exit queued,
    // `at` goes 0, 4, 8 where int has four bytes, and the exit at 8 sets the status.
    for (std::size_t at = 0; !status_ && at + sizeof(int) <= reports_.size(); at += sizeof(int)) {
        int status = 0;
        std::memcpy(&status, reports_.data() + at, sizeof status);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            status_ = status;
    }
    if (!status_)
        return false;
    // Until nothing more comes: what the process wrote before it ended, or (within the deadline) what
    // a child it left behind still writes.
    within_deadline([this] { return !pump(poll_step); });
    return true;
}

// Calls `step` until it returns true, collecting what the process writes meanwhile, up to the one
// deadline of every wait here; returns whether `step` ended it.
bool Process::within_deadline(const std::function<bool()>& step)
{
    // The step is tried before the first pause, so a condition that already holds costs no wait.
    for (const auto end = Clock::now() + deadline; Clock::now() < end; pump(poll_step))
        if (step())
            return true;
    return false;
}

bool Process::wait_until(const std::function<bool()>& done)
{
    bool seen = false;
    within_deadline([&] {
        // Checked before `done`, so once the process has ended, `done` gets a last look with all
        // its remaining output collected.
        const bool gone = over();
        seen = done();
        return seen || gone;
    });
    return seen;
}

// The next change of the process's state that `options` asks for (WUNTRACED: a stop too), if any.
std::optional<int> Process::next_status(int options)
{
    int status = 0;
    if (report_ < 0)
        return waitpid(pid_, &status, WNOHANG | options) == pid_ ? std::optional<int>(status) : std::nullopt;
    // Takes reports off the front and drops those not asked for: with options 0, a queued stop and
    // continue are discarded and the exit after them is returned.
    while (reports_.size() >= sizeof status) {
        std::memcpy(&status, reports_.data(), sizeof status);
        reports_.erase(0, sizeof status);
        if (WIFEXITED(status) || WIFSIGNALED(status) || (WIFSTOPPED(status) && (options & WUNTRACED) != 0))
            return status;
    }
    return std::nullopt;
}

bool Process::wait_for_screen(std::string_view text)
{
    bool seen = false;
    within_deadline([&] {
        const bool gone = over();
        // Compares only the part both have. For the text "abc", a screen of "ab" keeps waiting,
        // "ax" ends the wait with false, and "abcd" counts as seen.
        const std::size_t n = std::min(screen_.size(), text.size());
        if (screen_.compare(0, n, text, 0, n) != 0)
            return true; // it went another way
        seen = n == text.size();
        return seen || gone;
    });
    return seen;
}

bool Process::wait_for_raw_mode()
{
    return wait_for_mode([](const termios& t) { return (t.c_lflag & not_raw) == 0; });
}

bool Process::wait_for_mode(const std::function<bool(const termios&)>& wanted)
{
    return wait_until([&] { return wanted(mode()); });
}

bool Process::wait_for_input_read()
{
    return wait_until([this] { return unread_input() == 0; });
}

bool Process::quiet_for(std::chrono::milliseconds quiet)
{
    // screen_ only grows, so equal sizes mean no output. Output that had arrived but was not yet
    // collected counts as noise; call screen() first to leave it out.
    const std::size_t before = screen_.size();
    for (const auto end = Clock::now() + quiet; Clock::now() < end;)
        pump(poll_step);
    return screen_.size() == before;
}

const std::string& Process::screen()
{
    pump(0ms);
    return screen_;
}

std::string Process::stdout_pipe()
{
    pump(0ms);
    return out_;
}

void Process::close_stdout_pipe()
{
    pump(0ms);
    // The pump above saves what was already written. Setting -1 then makes drain() skip the pipe
    // and keeps the destructor from closing a number that may have been reused.
    close(out_pipe_);
    out_pipe_ = -1;
}

std::string Process::stderr_pipe()
{
    pump(0ms);
    return err_;
}

bool Process::ended()
{
    pump(0ms);
    return over();
}

std::optional<int> Process::wait_exit()
{
    within_deadline([this] {
        // over() may have set the status in an earlier call, and a process can be reaped only
        // once, so a known status is kept.
        if (!status_)
            status_ = next_status(0);
        return status_.has_value();
    });
    pump(0ms);
    return status_;
}

std::optional<int> Process::wait_stopped()
{
    std::optional<int> stop;
    within_deadline([&] {
        // Without a job the process is already reaped and can't stop any more. For a job, over()
        // may know the end while earlier stops are still queued, so the reports are read on.
        if (status_ && report_ < 0)
            return true;
        const std::optional<int> status = next_status(WUNTRACED);
        if (status && !WIFSTOPPED(*status))
            status_ = status;
        else if (status)
            stop = WSTOPSIG(*status);
        return status.has_value();
    });
    return stop;
}

bool Process::give_terminal(bool to_job)
{
    const char c = to_job ? 'j' : 's';
    if (command_ < 0 || write(command_, &c, 1) != 1)
        return false;
    return wait_until([&] {
        // The master side tells the slave side's foreground group to anyone.
        const pid_t group = tcgetpgrp(master_);
        // tcgetpgrp() gives -1 on failure, which must not pass for the session leader having the
        // terminal.
        return to_job ? group == job_ : group > 0 && group != job_;
    });
}

termios Process::mode() const
{
    termios t{};
    if (tcgetattr(slave_, &t) != 0)
        fail("tcgetattr");
    return t;
}

void Process::set_mode(const termios& t) const
{
    // TCSANOW changes the mode at once, neither waiting for output to drain nor discarding typed
    // input.
    if (tcsetattr(slave_, TCSANOW, &t) != 0)
        fail("tcsetattr");
}

int Process::unread_input() const
{
    int n = 0;
    if (ioctl(slave_, FIONREAD, &n) != 0)
        fail("FIONREAD");
    return n;
}

std::string Process::read_unread_input() const
{
    std::string got(std::size_t(std::max(unread_input(), 0)), '\0');
    std::size_t at = 0;
    while (at < got.size()) {
        // slave_ is a blocking descriptor, so the loop asks for no more than the count taken at
        // the start; a read may return less, such as a single line.
        const ssize_t n = read(slave_, got.data() + at, got.size() - at);
        if (n <= 0)
            fail("read the terminal's input");
        at += std::size_t(n);
    }
    return got;
}

void Process::hang_up()
{
    // Output not yet collected can't be read once the master side is closed.
    pump(0ms);
    close(master_);
    master_ = -1;
}

bool exited_with(const std::optional<int>& status, int code)
{
    // An empty status, from a wait that timed out, gives false here and in killed_by().
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

bool killed_by(const std::optional<int>& status, int sig)
{
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == sig;
}

std::string signal_name(int sig)
{
    static const std::pair<int, const char*> names[] = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"},
        {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},     {SIGCHLD, "SIGCHLD"},
        {SIGCONT, "SIGCONT"}, {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},     {SIGTTIN, "SIGTTIN"},
        {SIGTTOU, "SIGTTOU"}, {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"},     {SIGXFSZ, "SIGXFSZ"},
        {SIGPROF, "SIGPROF"}, {SIGSYS, "SIGSYS"},   {SIGVTALRM, "SIGVTALRM"}, {SIGWINCH, "SIGWINCH"},
    };
    for (const auto& [number, name] : names)
        if (number == sig)
            return name;
    return "signal " + std::to_string(sig);
}

std::string how_ended(const std::optional<int>& status)
{
    if (!status)
        return "still running";
    if (WIFEXITED(*status))
        return "exit " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status))
        return "killed by " + signal_name(WTERMSIG(*status));
    if (WIFSTOPPED(*status))
        return "stopped by " + signal_name(WSTOPSIG(*status));
    // Left for a status that is none of the three, such as that of a continued process.
    return "wait status " + std::to_string(*status);
}

bool same_mode(const termios& a, const termios& b)
{
    // Compared field by field, since a memcmp of the whole struct would also take in padding and
    // line speeds.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

} // namespace pty
