// The key wait's reader on a POSIX terminal: it opens the controlling terminal, holds it in raw mode from
// its first read to its end (terminal_mode.hpp), times the lone Escape and decodes the bytes into key
// presses. console::getch() is one reader's read; tools/keycodes watches another one's decoding.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <span>

#include "keys.hpp"
#include "terminal_mode.hpp"

namespace console {

// Watches a read's decoding: shown each step the decoder takes, in order, with the bytes it used (a
// key press, or input that is no key press), before the read returns.
class Tap {
public:
    virtual void step(std::span<const unsigned char> bytes, const keys::Step& step) = 0;

protected:
    Tap() = default;
    ~Tap() = default;
    Tap(const Tap&) = default;
    Tap& operator=(const Tap&) = default;
};

// What a read found.
struct Read {
    enum class Outcome {
        key,     // a key press, in `key`: its code, and its second code for a two-code key
        silence, // nothing within the quiet time
        gone,    // no terminal to read, or no longer one
    };
    Outcome outcome;
    keys::Key key;
};

class KeyReader {
public:
    static constexpr std::chrono::milliseconds forever = std::chrono::milliseconds::max();

    KeyReader() = default;
    ~KeyReader(); // restores the terminal's saved mode
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    // Reads one key press, both its codes; keys read ahead come first, without a look at the terminal.
    // `quiet` applies until the key's first byte comes (then only escape_wait does), and counts from
    // the call or from the last input that was no key press. `tap` sees every step.
    Read read(std::chrono::milliseconds quiet = forever, Tap* tap = nullptr);

private:
    enum class State { unopened, open, gone };
    enum class Byte { came, silence, gone };

    bool open();
    void lose();
    Read wait(std::chrono::milliseconds quiet, Tap* tap);
    bool decode(bool complete, Tap* tap, keys::Key& key);
    Byte read_byte(int fd);
    Byte read_byte_within(std::chrono::nanoseconds within);

    State state_ = State::unopened;
    int fd_ = -1;
    int nonblocking_fd_ = -1;
    terminal_mode::RawMode raw_mode_;
    keys::Decoder decoder_;
    std::array<unsigned char, keys::max_pending> buffer_{};
    std::size_t size_ = 0;
};

} // namespace console
