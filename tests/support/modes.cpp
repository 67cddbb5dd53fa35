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

#define SELFCALL_FLAG(name)                                                                                            \
    Flag                                                                                                               \
    {                                                                                                                  \
        name, #name                                                                                                    \
    }

// The flags that POSIX names, and those of the systems in mind where they have them.
constexpr Flag input_flags[] = {
    SELFCALL_FLAG(IGNBRK),  SELFCALL_FLAG(BRKINT), SELFCALL_FLAG(IGNPAR), SELFCALL_FLAG(PARMRK),
    SELFCALL_FLAG(INPCK),   SELFCALL_FLAG(ISTRIP), SELFCALL_FLAG(INLCR),  SELFCALL_FLAG(IGNCR),
    SELFCALL_FLAG(ICRNL),   SELFCALL_FLAG(IXON),   SELFCALL_FLAG(IXANY),  SELFCALL_FLAG(IXOFF),
#if defined(IUCLC)
    SELFCALL_FLAG(IUCLC),
#endif
#if defined(IMAXBEL)
    SELFCALL_FLAG(IMAXBEL),
#endif
#if defined(IUTF8)
    SELFCALL_FLAG(IUTF8),
#endif
};

constexpr Flag output_flags[] = {
    SELFCALL_FLAG(OPOST),
#if defined(OLCUC)
    SELFCALL_FLAG(OLCUC),
#endif
#if defined(ONLCR)
    SELFCALL_FLAG(ONLCR),
#endif
#if defined(OCRNL)
    SELFCALL_FLAG(OCRNL),
#endif
#if defined(ONOCR)
    SELFCALL_FLAG(ONOCR),
#endif
#if defined(ONLRET)
    SELFCALL_FLAG(ONLRET),
#endif
#if defined(OFILL)
    SELFCALL_FLAG(OFILL),
#endif
#if defined(OFDEL)
    SELFCALL_FLAG(OFDEL),
#endif
#if defined(OXTABS)
    SELFCALL_FLAG(OXTABS),
#endif
#if defined(NLDLY)
    SELFCALL_FLAG(NLDLY),
#endif
#if defined(CRDLY)
    SELFCALL_FLAG(CRDLY),
#endif
#if defined(TABDLY)
    SELFCALL_FLAG(TABDLY),
#endif
#if defined(BSDLY)
    SELFCALL_FLAG(BSDLY),
#endif
#if defined(VTDLY)
    SELFCALL_FLAG(VTDLY),
#endif
#if defined(FFDLY)
    SELFCALL_FLAG(FFDLY),
#endif
};

constexpr Flag control_flags[] = {
    SELFCALL_FLAG(CSIZE),   SELFCALL_FLAG(CSTOPB), SELFCALL_FLAG(CREAD),  SELFCALL_FLAG(PARENB),
    SELFCALL_FLAG(PARODD),  SELFCALL_FLAG(HUPCL),  SELFCALL_FLAG(CLOCAL),
#if defined(CRTSCTS)
    SELFCALL_FLAG(CRTSCTS),
#endif
#if defined(CMSPAR)
    SELFCALL_FLAG(CMSPAR),
#endif
#if defined(CBAUD)
    SELFCALL_FLAG(CBAUD),
#endif
};

constexpr Flag local_flags[] = {
    SELFCALL_FLAG(ISIG),    SELFCALL_FLAG(ICANON), SELFCALL_FLAG(ECHO),   SELFCALL_FLAG(ECHOE),  SELFCALL_FLAG(ECHOK),
    SELFCALL_FLAG(ECHONL),  SELFCALL_FLAG(NOFLSH), SELFCALL_FLAG(TOSTOP), SELFCALL_FLAG(IEXTEN),
#if defined(XCASE)
    SELFCALL_FLAG(XCASE),
#endif
#if defined(ECHOCTL)
    SELFCALL_FLAG(ECHOCTL),
#endif
#if defined(ECHOPRT)
    SELFCALL_FLAG(ECHOPRT),
#endif
#if defined(ECHOKE)
    SELFCALL_FLAG(ECHOKE),
#endif
#if defined(FLUSHO)
    SELFCALL_FLAG(FLUSHO),
#endif
#if defined(PENDIN)
    SELFCALL_FLAG(PENDIN),
#endif
#if defined(EXTPROC)
    SELFCALL_FLAG(EXTPROC),
#endif
};

#undef SELFCALL_FLAG

// The control characters, VMIN and VTIME first: where they share a place with VEOF and VEOL, they are
// what a raw mode's test means.
struct Control {
    int index;
    const char* name;
};

#define SELFCALL_CONTROL(name)                                                                                         \
    Control                                                                                                            \
    {                                                                                                                  \
        name, #name                                                                                                    \
    }

constexpr Control controls[] = {
    SELFCALL_CONTROL(VMIN),     SELFCALL_CONTROL(VTIME), SELFCALL_CONTROL(VINTR), SELFCALL_CONTROL(VQUIT),
    SELFCALL_CONTROL(VERASE),   SELFCALL_CONTROL(VKILL), SELFCALL_CONTROL(VEOF),  SELFCALL_CONTROL(VEOL),
    SELFCALL_CONTROL(VSTART),   SELFCALL_CONTROL(VSTOP), SELFCALL_CONTROL(VSUSP),
#if defined(VEOL2)
    SELFCALL_CONTROL(VEOL2),
#endif
#if defined(VWERASE)
    SELFCALL_CONTROL(VWERASE),
#endif
#if defined(VREPRINT)
    SELFCALL_CONTROL(VREPRINT),
#endif
#if defined(VDISCARD)
    SELFCALL_CONTROL(VDISCARD),
#endif
#if defined(VLNEXT)
    SELFCALL_CONTROL(VLNEXT),
#endif
#if defined(VSWTC)
    SELFCALL_CONTROL(VSWTC),
#endif
#if defined(VDSUSP)
    SELFCALL_CONTROL(VDSUSP),
#endif
#if defined(VSTATUS)
    SELFCALL_CONTROL(VSTATUS),
#endif
};

#undef SELFCALL_CONTROL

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
