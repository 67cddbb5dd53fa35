// keycodes: shows what the terminal sends for each key and what selfcall's waits make of it. It reads
// the terminal as the waits do, with the same reader and decoder, so what it shows is what they do.
// The same key twice in a row, or five seconds of silence, ends it.
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "key_reader.hpp"

namespace {

constexpr long quiet_ns = 5'000'000'000;

// The bytes as a C string literal would spell them, to paste into a report or a test.
std::string escaped(std::span<const unsigned char> bytes)
{
    std::string s;
    for (const unsigned char b : bytes) {
        if (b == '\\' || b == '"') {
            s += '\\';
            s += char(b);
        } else if (b >= 0x20 && b < 0x7F) {
            s += char(b);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            s += hex;
        }
    }
    return s;
}

// A code point in UTF-8.
std::string utf8(int c)
{
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

// What the waits make of one step.
std::string meaning(const keys::Step& s)
{
    char text[64];
    if (s.kind != keys::Kind::key)
        return "no key press: ends no wait";
    if (s.second != keys::none) {
        std::snprintf(text, sizeof text, "codes 0x%02X 0x%02X: ends 2 waits", unsigned(s.code), unsigned(s.second));
        return text;
    }
    if (s.code < 0x20 || s.code == 0x7F) {
        std::snprintf(text, sizeof text, "code 0x%02X, a control key: ends 1 wait", unsigned(s.code));
        return text;
    }
    std::snprintf(text, sizeof text, "U+%04X '%s': ends 1 wait", unsigned(s.code), utf8(s.code).c_str());
    return text;
}

std::string last_bytes;
bool repeated = false;
bool second_pending = false;

void show(std::span<const unsigned char> bytes, const keys::Step& step)
{
    const std::string now = escaped(bytes);
    std::printf("  \"%s\"  %s\n", now.c_str(), meaning(step).c_str());
    std::fflush(stdout);
    repeated = now == last_bytes;
    last_bytes = now;
    second_pending = step.kind == keys::Kind::key && step.second != keys::none;
}

} // namespace

int main()
{
    std::printf("Press keys to see what this terminal sends for them and how many of selfcall's waits each\n"
                "one ends. The same key twice in a row, or 5 s without a key, ends this.\n");
    std::fflush(stdout);
    console::KeyReader reader;
    for (;;) {
        const std::optional<int> k = reader.getch(quiet_ns, show);
        if (!k) {
            std::printf("(5 s without a key: done)\n");
            return 0;
        }
        if (*k == EOF) {
            std::fprintf(stderr, "keycodes: no terminal to read (/dev/tty)\n");
            return 1;
        }
        if (second_pending) {
            reader.getch(); // the second code, which the next wait would take at once
            second_pending = false;
        }
        if (repeated) {
            std::printf("(the same key twice: done)\n");
            return 0;
        }
    }
}
