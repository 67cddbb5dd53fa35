// The terminal in raw mode for a reader's run, kept right whatever signal comes (POSIX). Everything
// behind this header that a signal handler runs calls only async-signal-safe functions, and the state
// that the handlers share with the holder is internal to terminal_mode_posix.cpp.
#pragma once

namespace terminal_mode {

// Raw mode on the terminal `fd`: no echo, no line editing, no Enter, no signal, flow-control or
// literal-next keys; input bytes are taken as they come (none dropped, marked, stripped to 7 bits or
// turned into another: ISTRIP, PARMRK, IGNCR, INLCR and ICRNL off); output processing and the line's
// own settings stay as they are. One holder at a time, checked: while one holds a terminal, another's
// hold() fails.
//
// The first hold() installs the signal handlers, once for the process: while a RawMode holds the
// terminal, a signal that ends the program restores the saved mode first and then ends it by that same
// signal; a stop signal restores it, stops, and sets raw mode again when the program is continued in
// the foreground. While none holds it, every signal does what it does by default. A signal the program
// was started ignoring stays ignored; SIGCONT is caught even then, so that continuing can set raw mode
// again.
//
// The mode is set only while the program is in the terminal's foreground, and restored only while the
// terminal still has raw mode: whoever changed it meanwhile (another copy sharing the terminal, a shell
// after a stop) keeps theirs. A mode found at a later look that has neither echo nor line editing is
// another program's raw mode, never the user's: the saved mode stays. A holder that found the terminal
// in raw mode already (another copy's) has nothing to restore.
class RawMode {
public:
    // For the terminal `fd`, which stays open as long as this holder; nothing happens before hold().
    explicit RawMode(int fd) : fd_(fd) {}
    ~RawMode() { restore(); }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

    // Before each read of the terminal: the first call saves its mode and sets raw mode; each later one
    // looks at the mode once and sets raw mode again only where someone changed it meanwhile. False,
    // with errno saying why, when the terminal cannot be used: it hung up or is no terminal, or another
    // RawMode holds it (EBUSY).
    bool hold();

    // hold(), where the program is in the terminal's foreground; elsewhere it does nothing and returns
    // true, leaving the terminal to the first hold(). For the start of a run, which must not stop it.
    bool hold_in_foreground();

    // Restores the saved mode, if the terminal still has raw mode, and ends the hold. Does nothing when
    // nothing is held.
    void restore();

private:
    int fd_;
    bool holding_ = false;
};

// Returns how many times the program has been continued (SIGCONT) since it first held a terminal, as a
// count that only ever changes: two looks that differ tell that the program was stopped, or at least
// continued, in between. SIGSTOP cannot be caught, but the SIGCONT after it can.
unsigned continues();

} // namespace terminal_mode
