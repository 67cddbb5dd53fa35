// Standard outputs that refuse a process's writes, for the tests of what the program and its tools
// report then: a table of launches, each with the reason that should be reported.
#pragma once

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "named_rows.hpp"
#include "pty.hpp"

namespace unwritable {

using named_rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest's printer finds it by ADL

struct Output {
    const char* name;
    pty::Launch launch;
    const char* error; // the reason, as strerror() gives it
};

// A file that refuses every write with EPERM, where the system has sealed memory files; -1 elsewhere.
// Only the process that gets it as its standard output keeps it open.
inline int write_sealed_file()
{
#if defined(__linux__) && defined(MFD_ALLOW_SEALING)
    const int fd = memfd_create("selfcall-sealed", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    if (fd >= 0 && fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE) != 0) {
        close(fd);
        return -1;
    }
    return fd;
#else
    return -1;
#endif
}

// A closed descriptor and a broken pipe everywhere; a full disk where the system has /dev/full, and a
// file sealed against writes where it has those.
inline std::vector<Output> outputs()
{
    std::vector<Output> all = {
        {"ClosedDescriptor", {.out = pty::Out::closed}, "Bad file descriptor"},
        {"BrokenPipe", {.out = pty::Out::broken_pipe, .ignored = {SIGPIPE}}, "Broken pipe"},
    };
    if (access("/dev/full", W_OK) == 0)
        all.push_back({"FullDisk", {.out = pty::Out::path, .stdout_path = "/dev/full"}, "No space left on device"});
    // Always false where there are no sealed files, which is what cppcheck reads.
    // cppcheck-suppress knownConditionTrueFalse
    if (const int sealed = write_sealed_file(); sealed >= 0)
        all.push_back({"WriteSealed", {.out = pty::Out::descriptor, .stdout_fd = sealed}, "Operation not permitted"});
    return all;
}

} // namespace unwritable
