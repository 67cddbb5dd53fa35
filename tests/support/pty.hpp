// A process run at a pseudo-terminal of its own, met as a person at a terminal meets it: the test
// types into the terminal, reads its screen and watches its mode. Every wait has a deadline, so a
// program that hangs fails its test instead of stalling it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>

namespace pty {

// The local flags that raw mode clears: no line editing, no signal keys.
inline constexpr tcflag_t not_raw = ICANON | ISIG;

// How the process's standard output is set up.
enum class Out {
    terminal,    // the terminal, as usual
    pipe,        // a pipe the test reads
    path,        // a file opened for writing (Launch::stdout_path)
    closed,      // no descriptor at all
    broken_pipe, // a pipe whose reading end is already closed
    descriptor,  // a descriptor of the test's (Launch::stdout_fd)
};

struct Launch {
    std::vector<std::string> args{}; // the arguments after the program's name
    std::string stdin_path{};        // standard input from this file; empty: the terminal
    Out out = Out::terminal;
    std::string stdout_path{};                   // for Out::path
    int stdout_fd = -1;                          // for Out::descriptor
    bool stderr_pipe = false;                    // standard error to a pipe the test reads
    std::vector<int> ignored{};                  // signals the process starts with ignored
    std::vector<int> blocked{};                  // signals the process starts with blocked
    bool no_terminal = false;                    // no controlling terminal at all; stdin from /dev/null,
                                                 // standard error to a pipe the test reads
    bool as_job = false;                         // run as a shell runs a job: in a process group of its own under a
                                                 // session leader, so that job control stops it
    bool in_background = false;                  // for a job: started in the background, as `program &`
    std::function<void(termios&)> adjust_mode{}; // changes the terminal's mode before the start
    bool output_suspended = false;               // the terminal's output suspended before the start (as Ctrl+S
                                                 // does), so that the process's first write waits for the test
    bool system_program = false;                 // a program of this system (/bin/sh), run as it is; otherwise
                                                 // one of the build's, run under its emulator where it has one
};

// The command that runs the build's program `program` here, a word each: the program itself, or in a
// cross build the emulator its programs run under (qemu-user), then the program.
std::vector<std::string> command(const std::string& program);
// The same command as words for /bin/sh, each one quoted.
std::string shell_command(const std::string& program);
// True where the build's programs run under an emulator.
bool emulated();

class Process {
public:
    // Starts `program` with `launch`.
    explicit Process(const std::string& program, const Launch& launch = {});
    // Starts a child that runs `body` and exits with its result, as a program's main returns.
    explicit Process(const std::function<int()>& body, const Launch& launch = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The process started (for a job, the job, not its session leader).
    [[nodiscard]] pid_t pid() const { return job_ > 0 ? job_ : pid_; }

    // Types `bytes` at the terminal, all of them: while its input queue is full, the process is given
    // time to read.
    void type(std::string_view bytes);
    // Types as much of `bytes` as the terminal takes now, without waiting; returns how much it took.
    std::size_t type_what_fits(std::string_view bytes);
    // Suspends the terminal's output (as Ctrl+S does), so that the process's next write waits, or
    // resumes it.
    void suspend_output(bool suspended) const;
    // The waits below end false at their deadline, or as soon as the process has ended (once what it
    // left on the terminal is read) without what they wait for. They share one deadline.

    // True once `done` holds, asked again as the process writes, and every millisecond.
    bool wait_until(const std::function<bool()>& done);
    // True once what the process wrote to the terminal begins with `text`; false as soon as it
    // goes another way.
    bool wait_for_screen(std::string_view text);
    // True once the terminal is in raw mode (no line editing, no signal keys), as the program holds it
    // from its start, or its first wait, to its end.
    bool wait_for_raw_mode();
    // True once the terminal's mode is one for which `wanted` holds.
    bool wait_for_mode(const std::function<bool(const termios&)>& wanted);
    // True once the process has read everything typed.
    bool wait_for_input_read();
    // True when the process writes nothing to the terminal for `quiet`.
    bool quiet_for(std::chrono::milliseconds quiet);
    // Everything the process wrote to the terminal so far.
    const std::string& screen();
    // What screen() gave last, and the waits since: without reading the terminal again.
    [[nodiscard]] const std::string& screen_so_far() const { return screen_; }
    // Everything that arrived on the standard output or standard error pipe so far.
    std::string stdout_pipe();
    std::string stderr_pipe();
    // Closes the reading end of the standard output pipe: the process's next write to it fails.
    void close_stdout_pipe();

    // True once the process has ended; does not wait.
    bool ended();
    // The wait status once the process ended, or nothing at the deadline.
    std::optional<int> wait_exit();
    // The signal that stopped the process, once it is stopped; nothing if it ended or at the deadline.
    std::optional<int> wait_stopped();
    // The wait status, once ended() or a wait has seen the process end.
    [[nodiscard]] const std::optional<int>& final_status() const { return status_; }
    // For a job: its session leader gives the terminal's foreground to the job, or takes it itself, as a
    // shell does for `fg` and when a job stops. True once the terminal shows the change; false at the
    // deadline, or at once if the job has ended.
    bool give_terminal(bool to_job);

    // The terminal's mode now, and as it was when the process started.
    [[nodiscard]] termios mode() const;
    [[nodiscard]] const termios& mode_at_start() const { return mode_at_start_; }
    void set_mode(const termios& t) const;
    // Bytes typed at the terminal that nobody read yet.
    [[nodiscard]] int unread_input() const;
    // Reads those bytes, as the next reader of the terminal would.
    [[nodiscard]] std::string read_unread_input() const;
    // Closes the terminal: the process's side hangs up.
    void hang_up();

private:
    // The pipes between the test and the child; -1 where there is none.
    struct Pipes {
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        int report[2] = {-1, -1};
        int command[2] = {-1, -1};
    };

    void start(const std::function<void()>& child, const Launch& launch);
    [[noreturn]] void run_child(const std::function<void()>& child, const Launch& launch, const Pipes& pipes) const;
    [[noreturn]] void lead_job(const std::function<void()>& child, const Launch& launch, int report, int command) const;
    bool pump(std::chrono::milliseconds timeout);
    bool over();
    bool within_deadline(const std::function<bool()>& step);
    std::optional<int> next_status(int options);
    static std::string drain(int fd);

    pid_t pid_ = -1;
    pid_t job_ = -1;
    int report_ = -1;  // a job's wait statuses, as its session leader reports them
    int command_ = -1; // to a job's session leader: whom to give the terminal
    std::string reports_;
    int master_ = -1;
    int slave_ = -1;
    int out_pipe_ = -1;
    int err_pipe_ = -1;
    termios mode_at_start_{};
    std::string screen_;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
};

// Tells whether the wait status `status` ends a run by exit(code).
bool exited_with(const std::optional<int>& status, int code);
// Tells whether the wait status `status` ends a run by the signal `sig`.
bool killed_by(const std::optional<int>& status, int sig);
// Names a signal, as "SIGHUP".
std::string signal_name(int sig);
// Says how a run ended, in words: "exit 1", "killed by SIGHUP", "stopped by SIGTTOU", or "still
// running" for no status (a wait that ran out its deadline).
std::string how_ended(const std::optional<int>& status);
// Tells whether two terminal modes are the same in every flag and control character.
bool same_mode(const termios& a, const termios& b);

} // namespace pty
