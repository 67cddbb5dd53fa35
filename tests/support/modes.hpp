// A terminal's mode in words, for a failing test to say which flags and control characters differ.
#pragma once

#include <string>

#include <termios.h>

namespace pty {

// Names the local flags (c_lflag) among `bits`, one space apart, as "ICANON ISIG"; bits without a name
// here come last, in hex.
std::string lflag_names(tcflag_t bits);
// Says what differs between the mode `got` and the mode `expected`, in every field that same_mode()
// compares, as "c_lflag: ECHOCTL clear, expected set; VMIN 0, expected 1"; empty where they are the same.
std::string mode_differences(const termios& got, const termios& expected);

} // namespace pty
