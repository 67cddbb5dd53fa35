// keycodes: shows what the terminal sends for each key and what selfcall's waits make of it. It reads
// the terminal as the waits do, with the same reader and decoder, so what it shows is what they do.
// Before the first key it waits; after it, the same key twice in a row or a silence (5 s, or as
// --silence says) ends it. Every line fits in 80 columns.
//
//     keycodes [--silence SECONDS]
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "key_reader.hpp"
#include "keycodes.hpp"
#include "output.hpp"

namespace {

constexpr std::size_t columns = 80;
constexpr const char* indent = "  ";

bool is_hex_digit(unsigned char b)
{
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
}

// The bytes as C string literals would spell them, to paste into a report or a test: one line each,
// indented, none wider than `columns`. A hex escape runs on through every hex digit, so a hex digit
// after one begins a literal of its own ("\x1b" "a").
std::vector<std::string> c_string_lines(std::span<const unsigned char> bytes)
{
    std::vector<std::string> lines;
    std::string line = std::string(indent) + '"';
    bool after_hex = false;
    for (const unsigned char b : bytes) {
        std::string spelled;
        if (b == '\\' || b == '"') {
            spelled = {'\\', char(b)};
        } else if (b >= 0x20 && b < 0x7F) {
            spelled = {char(b)};
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            spelled = hex;
        }
        const std::string piece = (after_hex && is_hex_digit(b) ? "\" \"" : "") + spelled;
        if (line.size() + piece.size() + 1 > columns) {
            lines.push_back(line + '"');
            line = std::string(indent) + '"' + spelled;
        } else {
            line += piece;
        }
        after_hex = spelled.size() == 4 && spelled[1] == 'x';
    }
    lines.push_back(line + '"');
    return lines;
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

// What the waits make of one step, and how many columns it takes (a character may take two).
struct Meaning {
    std::string text;
    std::size_t width;
};

Meaning meaning(const keys::Step& s)
{
    char text[64];
    if (s.kind != keys::Kind::key) {
        const std::string none = "no key press: ends no wait";
        return {none, none.size()};
    }
    if (s.key.second != keys::none) {
        const int n = std::snprintf(text, sizeof text, "codes 0x%02X 0x%02X: ends 2 waits", unsigned(s.key.code),
                                    unsigned(s.key.second));
        return {text, std::size_t(n)};
    }
    if (s.key.code < 0x20 || (s.key.code >= 0x7F && s.key.code < 0xA0)) { // C0, DEL and C1: shown by code only
        const int n = std::snprintf(text, sizeof text, "code 0x%02X, a control key: ends 1 wait", unsigned(s.key.code));
        return {text, std::size_t(n)};
    }
    const std::string character = utf8(s.key.code);
    const int n = std::snprintf(text, sizeof text, "U+%04X '%s': ends 1 wait", unsigned(s.key.code), character.c_str());
    return {text, std::size_t(n) - character.size() + 2};
}

// Prints each step of the reader's decoding as it happens, and remembers whether it repeated the one
// before, and the errno of the first write that failed: the reads that follow change errno.
class StepPrinter final : public console::Tap {
public:
    void decoded(std::span<const unsigned char> bytes, const keys::Step& s) override
    {
        std::vector<std::string> lines = c_string_lines(bytes);
        const Meaning m = meaning(s);
        if (lines.back().size() + 2 + m.width <= columns)
            lines.back() += "  " + m.text;
        else
            lines.push_back(std::string(indent) + "  " + m.text);
        for (const std::string& line : lines)
            std::printf("%s\n", line.c_str());
        if (std::fflush(stdout) != 0 && write_error_ == 0)
            write_error_ = errno;

        const std::string now(bytes.begin(), bytes.end());
        repeated_ = now == last_;
        last_ = now;
    }

    // Whether the last step's bytes were the same as the step's before.
    [[nodiscard]] bool repeated() const { return repeated_; }
    // The errno of the first write that failed; 0 while none did.
    [[nodiscard]] int write_error() const { return write_error_; }

private:
    std::string last_;
    bool repeated_ = false;
    int write_error_ = 0;
};

// Ends the tool: `status`, or 1 with one line if its output could not be written, for the reason
// `earlier` where only an earlier write failed.
int finish(int status, int earlier = errno)
{
    return output::close_stdout("keycodes", status, earlier);
}

// The silence that --silence SECONDS gives (a number of seconds above 0), as a duration and as it is
// to be shown; nothing when `text` is no such number.
struct Silence {
    std::chrono::milliseconds duration;
    double seconds;
};

std::optional<Silence> silence_of(const char* text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds > 0) || std::isinf(seconds))
        return std::nullopt;
    const double ms = seconds * 1000;
    constexpr auto most = std::chrono::milliseconds::max();
    // Beyond what a duration holds: as long as it holds, which the reader waits for without overflow.
    if (ms >= double(most.count()))
        return Silence{most, seconds};
    return Silence{std::chrono::milliseconds(std::chrono::milliseconds::rep(std::ceil(ms))), seconds};
}

} // namespace

int main(int argc, char** argv)
{
    Silence silence{std::chrono::milliseconds(std::chrono::milliseconds::rep(keycodes::default_silence_s * 1000)),
                    keycodes::default_silence_s};
    for (int a = 1; a < argc; ++a) {
        const std::optional<Silence> given =
            std::string_view(argv[a]) == "--silence" && a + 1 < argc ? silence_of(argv[++a]) : std::nullopt;
        if (!given) {
            std::fprintf(stderr, "usage: keycodes [--silence SECONDS]  (SECONDS above 0; %g by default)\n",
                         keycodes::default_silence_s);
            return 2;
        }
        silence = *given;
    }

    console::KeyReader reader;
    reader.take(); // before the first line, as the program does: keys typed meanwhile wait for it
    std::printf("Press keys to see what this terminal sends and how many of selfcall's waits\n"
                "each one ends. After the first key, the same key twice in a row or %g s\n"
                "without a key ends this.\n",
                silence.seconds);
    std::fflush(stdout);
    if (std::ferror(stdout) != 0)
        return finish(0);

    StepPrinter printer;
    for (bool first = true;; first = false) {
        const console::Read r = first ? reader.read(&printer) : reader.read_within(silence.duration, &printer);
        if (std::ferror(stdout) != 0)
            return finish(0, printer.write_error());
        if (r.outcome == console::Read::Outcome::gone) {
            std::fprintf(stderr, "keycodes: no terminal to read (/dev/tty: %s)\n", std::strerror(r.error));
            return finish(1);
        }
        if (r.outcome == console::Read::Outcome::silence) {
            std::printf("(%g s without a key: done)\n", silence.seconds);
            return finish(0, printer.write_error());
        }
        if (printer.repeated()) {
            std::printf("(the same key twice: done)\n");
            return finish(0, printer.write_error());
        }
    }
}
