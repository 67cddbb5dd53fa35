// The terminal's mode during a key wait, kept right whatever signal comes (POSIX). Everything behind
// this header may run inside a signal handler: it calls only async-signal-safe functions, and the state
// that the handlers share with the wait is internal to terminal_mode_posix.cpp.
#pragma once

namespace terminal_mode {

// Installs the signal handlers, once; called when the terminal is first opened. During a wait, a
// signal that ends the program gives the terminal its mode back first, and a stop signal gives it back,
// stops, and enters the wait's mode again when continued in the foreground. Outside a wait every
// signal does what it does by default; one the program was started ignoring stays ignored.
void install_handlers();

// One wait's mode on the terminal `fd`: no echo, no line editing, no Enter, no signal keys, from
// construction to destruction. It is set only while the program is in the terminal's foreground, and
// given back only while the terminal still has it: whoever changed it meanwhile keeps theirs.
class Wait {
public:
    explicit Wait(int fd);
    ~Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    // False when the terminal cannot be used at all (hung up, not a terminal, or no way to be let in).
    explicit operator bool() const { return usable_; }

private:
    bool usable_ = false;
};

} // namespace terminal_mode
