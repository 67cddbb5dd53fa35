// keycodes: shows what the terminal sends for each key and what selfcall's waits make of it. It reads
// the terminal as the waits do, with the same reader and decoder, so what it shows is what they do.
// Before the first key it waits; after it, the same key twice in a row or a silence ends it (the
// default silence is in keycodes.hpp; --silence gives another). Every line fits in 75 columns.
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

constexpr std::size_t columns = 75;
constexpr const char* indent = "  ";

// Returns whether `b` is a hex digit, which a hex escape before it would take in.
bool is_hex_digit(unsigned char b)
{
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
}

// Spells the bytes as C string literals would, to paste into a report or a test: one line each,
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

// Returns the code point `c` in UTF-8.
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

// What the waits make of one step, as the tool shows it, and how many columns that takes (a character
// may take two).
struct Verdict {
    std::string text;
    std::size_t width;
};

// Bytes of one key that came further apart than this have the longest gap between them shown: a key
// written whole comes within microseconds, one that a slow link cut comes tens to hundreds of
// milliseconds apart.
constexpr std::chrono::milliseconds shown_gap{5};

// Returns what the waits make of the step `s`, whose bytes came at most `gap` apart.
Verdict verdict(const keys::Step& s, std::chrono::microseconds gap)
{
    char text[64];
    int n = 0;
    std::size_t character_bytes = 0; // a character's, which takes up to two columns whatever its length
    if (s.kind != keys::Kind::key) {
        n = std::snprintf(text, sizeof text, "no key press: ends no wait");
    } else if (s.key.second != keys::none) {
        n = std::snprintf(text, sizeof text, "codes 0x%02X 0x%02X: ends 2 waits", unsigned(s.key.code),
                          unsigned(s.key.second));
    } else if (s.key.code < 0x20 || (s.key.code >= 0x7F && s.key.code < 0xA0)) { // C0, DEL and C1: by code only
        n = std::snprintf(text, sizeof text, "code 0x%02X, a control key: ends 1 wait", unsigned(s.key.code));
    } else {
        const std::string character = utf8(s.key.code);
        n = std::snprintf(text, sizeof text, "U+%04X '%s': ends 1 wait", unsigned(s.key.code), character.c_str());
        character_bytes = character.size();
    }
    std::string shown(text, std::size_t(n));
    if (gap >= shown_gap) {
        std::snprintf(text, sizeof text, " (%lld ms apart)",
                      static_cast<long long>(std::chrono::round<std::chrono::milliseconds>(gap).count()));
        shown += text;
    }
    return {shown, shown.size() - character_bytes + (character_bytes > 0 ? 2 : 0)};
}

// Standard output for the tool's lines: each text is flushed as it is written, so that it is on the
// screen before the next key, and the errno of the first write that failed is kept for the end of the
// run, since the reads that follow change errno.
class Screen {
public:
    // Writes `text` and flushes it.
    void show(const std::string& text)
    {
        const bool written = std::fputs(text.c_str(), stdout) != EOF && std::fflush(stdout) == 0;
        if (!written && write_error_ == 0)
            write_error_ = errno;
    }
    // Whether a write failed.
    [[nodiscard]] static bool failed() { return std::ferror(stdout) != 0; }
    // The errno of the first write that failed; 0 while none did.
    [[nodiscard]] int write_error() const { return write_error_; }

private:
    int write_error_ = 0;
};

// Shows each step of the reader's decoding as it happens, and remembers whether it repeated the one
// before.
class StepPrinter final : public console::Tap {
public:
    explicit StepPrinter(Screen& screen) : screen_(screen) {}

    // Shows the step `s`, its bytes and, where they came apart, the longest gap between them.
    void decoded(std::span<const unsigned char> bytes, const keys::Step& s, std::chrono::microseconds gap) override
    {
        std::vector<std::string> lines = c_string_lines(bytes);
        const Verdict v = verdict(s, gap);
        if (lines.back().size() + 2 + v.width <= columns)
            lines.back() += "  " + v.text;
        else
            lines.push_back(std::string(indent) + "  " + v.text);
        std::string text;
        for (const std::string& line : lines)
            text += line + '\n';
        screen_.show(text);

        const std::string now(bytes.begin(), bytes.end());
        repeated_ = now == last_;
        last_ = now;
    }

    // Whether the last step's bytes were the same as the step's before.
    [[nodiscard]] bool repeated() const { return repeated_; }

private:
    Screen& screen_;
    std::string last_;
    bool repeated_ = false;
};

// How long a silence after a key ends the tool, as a duration and as it is shown.
struct Silence {
    std::chrono::milliseconds duration;
    double seconds;
};

// Returns the silence of `seconds`; nothing unless that is above 0 and finite. One beyond what a
// duration holds lasts as long as one holds, which the reader waits for without overflow.
std::optional<Silence> silence_of(double seconds)
{
    if (!(seconds > 0) || std::isinf(seconds))
        return std::nullopt;
    const double ms = seconds * 1000;
    constexpr auto most = std::chrono::milliseconds::max();
    if (ms >= double(most.count()))
        return Silence{most, seconds};
    return Silence{std::chrono::milliseconds(std::chrono::milliseconds::rep(std::ceil(ms))), seconds};
}

// Returns the silence that the arguments give: the default, or what each --silence SECONDS says (the
// last one counts); nothing for any other arguments.
std::optional<Silence> silence_from(std::span<char* const> args)
{
    std::optional<Silence> silence = silence_of(keycodes::default_silence_s);
    for (std::size_t a = 0; a < args.size(); a += 2) {
        if (std::string_view(args[a]) != "--silence" || a + 1 == args.size())
            return std::nullopt;
        char* end = nullptr;
        const double seconds = std::strtod(args[a + 1], &end);
        silence = end != args[a + 1] && *end == '\0' ? silence_of(seconds) : std::nullopt;
        if (!silence)
            return std::nullopt;
    }
    return silence;
}

// Shows what the terminal sends, key by key, until the same key twice or the silence ends it: the
// tool's exit status, 1 where the terminal is gone. A failed write ends it at once too, with status 0:
// the end of the run reports that.
int show_keys(console::KeyReader& reader, const Silence& silence, Screen& screen)
{
    char header[256];
    std::snprintf(header, sizeof header,
                  "Press keys to see what this terminal sends and how many of selfcall's waits\n"
                  "each one ends. After the first key, the same key twice in a row or %g s\n"
                  "without a key ends this.\n",
                  silence.seconds);
    screen.show(header);
    StepPrinter printer(screen);
    for (bool first = true; !Screen::failed(); first = false) {
        const console::Read r = first ? reader.read(&printer) : reader.read_within(silence.duration, &printer);
        if (Screen::failed())
            break;
        if (r.outcome == console::Read::Outcome::gone) {
            std::fprintf(stderr, "keycodes: no terminal to read (/dev/tty: %s)\n", std::strerror(r.error));
            return 1;
        }
        if (r.outcome == console::Read::Outcome::silence) {
            char line[64];
            std::snprintf(line, sizeof line, "(%g s without a key: done)\n", silence.seconds);
            screen.show(line);
            break;
        }
        if (printer.repeated()) {
            screen.show("(the same key twice: done)\n");
            break;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Silence> silence = silence_from({argv + 1, std::size_t(argc - 1)});
    if (!silence) {
        std::fprintf(stderr, "usage: keycodes [--silence SECONDS]  (SECONDS above 0; %g by default)\n",
                     keycodes::default_silence_s);
        return 2;
    }
    console::KeyReader reader;
    reader.take(); // before the first line, as the program does: keys typed meanwhile wait for it
    Screen screen;
    const int status = show_keys(reader, *silence, screen);
    return output::close_stdout("keycodes", status, screen.write_error());
}
