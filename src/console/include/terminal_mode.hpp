// The terminal in raw mode from a reader's first read to the end of its run, kept right whatever signal
// comes (POSIX). Everything behind this header that a signal handler runs calls only async-signal-safe
// functions, and the state that the handlers share with the reader is internal to
// terminal_mode_posix.cpp.
#pragma once

namespace terminal_mode {

// Installs the signal handlers, once; they stay installed for the rest of the process. While a RawMode
// holds the terminal, a signal that ends the program restores the saved mode first and then ends it by
// that same signal; a stop signal restores it, stops, and sets raw mode again when the program is
// continued in the foreground. While none holds it, every signal does what it does by default. A
// signal the program was started ignoring stays ignored; SIGCONT is caught even then, so that
// continuing can set raw mode again.
void install_handlers();

// Raw mode on a terminal: no echo, no line editing, no Enter, no signal, flow-control or literal-next
// keys, 8-bit input; output processing stays as it is. It is set by the first hold() and held until
// restore() (or destruction). One holder at a time, checked: while one holds the terminal, another's
// hold() fails.
//
// The mode is set only while the program is in the terminal's foreground, and restored only while the
// terminal still has raw mode: whoever changed it meanwhile (another copy sharing the terminal, a shell
// after a stop) keeps theirs. A holder that found the terminal in raw mode already (another copy's) has
// nothing to restore.
class RawMode {
public:
    RawMode() = default;
    ~RawMode() { restore(); }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

    // Before each read of the terminal `fd` (the same at every call, and open until restore()): the
    // first call saves its mode and sets raw mode; each later one looks at the mode once and sets raw
    // mode again only where someone changed it meanwhile, saving the mode they left. False when the
    // terminal cannot be used (hung up, not a terminal, or held by another RawMode).
    bool hold(int fd);

    // Restores the saved mode, if the terminal still has raw mode, and ends the hold. Does nothing when
    // nothing is held.
    void restore();

private:
    bool holding_ = false;
};

} // namespace terminal_mode
