// A terminal's mode in words: the flags and control characters by the names that termios gives them.
#include "modes.hpp"

#include <bit>
#include <cstdio>
#include <span>
#include <string_view>

namespace pty {
namespace {

// A flag of a field, or a field of several bits within one (CSIZE, the delays).
struct Flag {
    tcflag_t mask;
    const char* name;
};

// A row of the tables below, for the flag or control character `name`: its value, and its name as
// termios.h spells it.
#define SELFCALL_NAMED(name)                                                                                           \
    {                                                                                                                  \
        name, #name                                                                                                    \
    }

// The flags that POSIX names, and those of the systems in mind where they have them.
constexpr Flag input_flags[] = {
    SELFCALL_NAMED(IGNBRK),  SELFCALL_NAMED(BRKINT), SELFCALL_NAMED(IGNPAR), SELFCALL_NAMED(PARMRK),
    SELFCALL_NAMED(INPCK),   SELFCALL_NAMED(ISTRIP), SELFCALL_NAMED(INLCR),  SELFCALL_NAMED(IGNCR),
    SELFCALL_NAMED(ICRNL),   SELFCALL_NAMED(IXON),   SELFCALL_NAMED(IXANY),  SELFCALL_NAMED(IXOFF),
#if defined(IUCLC)
    SELFCALL_NAMED(IUCLC),
#endif
#if defined(IMAXBEL)
    SELFCALL_NAMED(IMAXBEL),
#endif
#if defined(IUTF8)
    SELFCALL_NAMED(IUTF8),
#endif
};

constexpr Flag output_flags[] = {
    SELFCALL_NAMED(OPOST),
#if defined(OLCUC)
    SELFCALL_NAMED(OLCUC),
#endif
#if defined(ONLCR)
    SELFCALL_NAMED(ONLCR),
#endif
#if defined(OCRNL)
    SELFCALL_NAMED(OCRNL),
#endif
#if defined(ONOCR)
    SELFCALL_NAMED(ONOCR),
#endif
#if defined(ONLRET)
    SELFCALL_NAMED(ONLRET),
#endif
#if defined(OFILL)
    SELFCALL_NAMED(OFILL),
#endif
#if defined(OFDEL)
    SELFCALL_NAMED(OFDEL),
#endif
#if defined(OXTABS)
    SELFCALL_NAMED(OXTABS),
#endif
#if defined(NLDLY)
    SELFCALL_NAMED(NLDLY),
#endif
#if defined(CRDLY)
    SELFCALL_NAMED(CRDLY),
#endif
#if defined(TABDLY)
    SELFCALL_NAMED(TABDLY),
#endif
#if defined(BSDLY)
    SELFCALL_NAMED(BSDLY),
#endif
#if defined(VTDLY)
    SELFCALL_NAMED(VTDLY),
#endif
#if defined(FFDLY)
    SELFCALL_NAMED(FFDLY),
#endif
};

constexpr Flag control_flags[] = {
    SELFCALL_NAMED(CSIZE),   SELFCALL_NAMED(CSTOPB), SELFCALL_NAMED(CREAD),  SELFCALL_NAMED(PARENB),
    SELFCALL_NAMED(PARODD),  SELFCALL_NAMED(HUPCL),  SELFCALL_NAMED(CLOCAL),
#if defined(CRTSCTS)
    SELFCALL_NAMED(CRTSCTS),
#endif
#if defined(CMSPAR)
    SELFCALL_NAMED(CMSPAR),
#endif
#if defined(CBAUD)
    SELFCALL_NAMED(CBAUD),
#endif
};

constexpr Flag local_flags[] = {
    SELFCALL_NAMED(ISIG),    SELFCALL_NAMED(ICANON), SELFCALL_NAMED(ECHO),
    SELFCALL_NAMED(ECHOE),   SELFCALL_NAMED(ECHOK),  SELFCALL_NAMED(ECHONL),
    SELFCALL_NAMED(NOFLSH),  SELFCALL_NAMED(TOSTOP), SELFCALL_NAMED(IEXTEN),
#if defined(XCASE)
    SELFCALL_NAMED(XCASE),
#endif
#if defined(ECHOCTL)
    SELFCALL_NAMED(ECHOCTL),
#endif
#if defined(ECHOPRT)
    SELFCALL_NAMED(ECHOPRT),
#endif
#if defined(ECHOKE)
    SELFCALL_NAMED(ECHOKE),
#endif
#if defined(FLUSHO)
    SELFCALL_NAMED(FLUSHO),
#endif
#if defined(PENDIN)
    SELFCALL_NAMED(PENDIN),
#endif
#if defined(EXTPROC)
    SELFCALL_NAMED(EXTPROC),
#endif
};

// The control characters, VMIN and VTIME first: where they share a place with VEOF and VEOL, they are
// what a raw mode's test means.
struct Control {
    int index;
    const char* name;
};

constexpr Control controls[] = {
    SELFCALL_NAMED(VMIN),     SELFCALL_NAMED(VTIME), SELFCALL_NAMED(VINTR), SELFCALL_NAMED(VQUIT),
    SELFCALL_NAMED(VERASE),   SELFCALL_NAMED(VKILL), SELFCALL_NAMED(VEOF),  SELFCALL_NAMED(VEOL),
    SELFCALL_NAMED(VSTART),   SELFCALL_NAMED(VSTOP), SELFCALL_NAMED(VSUSP),
#if defined(VEOL2)
    SELFCALL_NAMED(VEOL2),
#endif
#if defined(VWERASE)
    SELFCALL_NAMED(VWERASE),
#endif
#if defined(VREPRINT)
    SELFCALL_NAMED(VREPRINT),
#endif
#if defined(VDISCARD)
    SELFCALL_NAMED(VDISCARD),
#endif
#if defined(VLNEXT)
    SELFCALL_NAMED(VLNEXT),
#endif
#if defined(VSWTC)
    SELFCALL_NAMED(VSWTC),
#endif
#if defined(VDSUSP)
    SELFCALL_NAMED(VDSUSP),
#endif
#if defined(VSTATUS)
    SELFCALL_NAMED(VSTATUS),
#endif
};

#undef SELFCALL_NAMED

// Returns `value` in hex, as C writes it (0x8a3b).
std::string hex(unsigned long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

// Adds `item` to the list `out`, "; " apart.
void add(std::string& out, const std::string& item)
{
    if (!out.empty())
        out += "; ";
    out += item;
}

// Adds to `out` what differs in one field of flags, each difference as "c_lflag: ECHOCTL clear, expected set".
void compare(std::string& out, std::string_view field, std::span<const Flag> flags, tcflag_t got, tcflag_t expected)
{
    const std::string prefix = std::string(field) + ": ";
    tcflag_t named = 0;
    for (const Flag& f : flags) {
        named |= f.mask;
        if ((got & f.mask) == (expected & f.mask))
            continue;
        if (std::has_single_bit(static_cast<unsigned long>(f.mask)))
            add(out, prefix + f.name + ((got & f.mask) != 0 ? " set, expected clear" : " clear, expected set"));
        else
            add(out, prefix + f.name + " " + hex(got & f.mask) + ", expected " + hex(expected & f.mask));
    }
    if (const tcflag_t other = (got ^ expected) & ~named; other != 0)
        add(out, prefix + "bits " + hex(got & other) + ", expected " + hex(expected & other));
}

} // namespace

std::string lflag_names(tcflag_t bits)
{
    std::string names;
    tcflag_t named = 0;
    for (const Flag& f : local_flags) {
        named |= f.mask;
        if ((bits & f.mask) != 0)
            names.append(names.empty() ? "" : " ").append(f.name);
    }
    if (const tcflag_t other = bits & ~named; other != 0)
        names.append(names.empty() ? "" : " ").append(hex(other));
    return names;
}

std::string mode_differences(const termios& got, const termios& expected)
{
    std::string out;
    compare(out, "c_iflag", input_flags, got.c_iflag, expected.c_iflag);
    compare(out, "c_oflag", output_flags, got.c_oflag, expected.c_oflag);
    compare(out, "c_cflag", control_flags, got.c_cflag, expected.c_cflag);
    compare(out, "c_lflag", local_flags, got.c_lflag, expected.c_lflag);
    for (std::size_t k = 0; k < NCCS; ++k) {
        if (got.c_cc[k] == expected.c_cc[k])
            continue;
        std::string name = std::string("c_cc[") + std::to_string(k) + "]";
        for (const Control& c : controls)
            if (std::size_t(c.index) == k) {
                name = c.name;
                break;
            }
        add(out, name + " " + std::to_string(unsigned(got.c_cc[k])) + ", expected " +
                     std::to_string(unsigned(expected.c_cc[k])));
    }
    return out;
}

} // namespace pty
