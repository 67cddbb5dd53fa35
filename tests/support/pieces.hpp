// Input as a slow link or a stop delivers it, for tests of the reader's timing: a key's bytes typed in
// two pieces with a gap between them, and a look at whether a process sleeps in select(), where the
// reader waits once it holds the start of a key.
#pragma once

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/syscall.h>
#include <sys/types.h>

#include "pty.hpp"

namespace pieces {

// Types `first`, then `rest` after a deliberate pause of `gap`; returns the gap kept, from the end of
// the first write to the end of the second (the most it can have been), which a busy machine may make
// longer than asked.
inline std::chrono::steady_clock::duration type_apart(pty::Process& p, std::string_view first, std::string_view rest,
                                                      std::chrono::milliseconds gap)
{
    p.type(first);
    const auto typed = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(gap);
    p.type(rest);
    return std::chrono::steady_clock::now() - typed;
}

// Returns whether process `pid` sleeps in select(), as Linux's /proc/PID/syscall names the call it
// sleeps in; nothing where that cannot be told (another system, or an emulator whose own calls it
// would name).
inline std::optional<bool> in_select(pid_t pid)
{
#if defined(__linux__)
    if (pty::emulated())
        return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string call;
    if (!(in >> call))
        return std::nullopt;
#if defined(SYS_select)
    if (call == std::to_string(SYS_select))
        return true;
#endif
    return call == std::to_string(SYS_pselect6);
#else
    (void)pid;
    return std::nullopt;
#endif
}

// Returns once `p` has read everything typed and sleeps in select(), where the system tells (it then
// holds what it read and waits for the rest), or once it has read everything where it does not; false
// where it ended or its deadline passed first.
inline bool holds_what_was_typed(pty::Process& p)
{
    if (!p.wait_for_input_read())
        return false;
    bool holds = false;
    p.wait_until([&] {
        if (p.ended())
            return false;
        const std::optional<bool> waiting = in_select(p.pid());
        holds = !waiting || *waiting;
        return holds;
    });
    return holds;
}

} // namespace pieces
