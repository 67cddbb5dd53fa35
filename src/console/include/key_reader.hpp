// The key wait's reader on a POSIX terminal: it opens the controlling terminal, holds it in raw mode
// from its first hold to its end (terminal_mode.hpp), times the waits after an Escape and decodes the
// bytes into key presses. console::getch() is one reader's read; tools/keycodes watches another one's
// decoding.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include "keys.hpp"
#include "terminal_mode.hpp"

namespace console {

// Watches a read's decoding: shown each step the decoder takes, in order, with the bytes it used (a
// key press, or input that is no key press) and the longest time between two of them as they came,
// before the read returns.
class Tap {
public:
    // Shows the tap one step of the decoder, `step`, made of `bytes`, and the longest time between two
    // of those bytes as they came (`longest_gap`: zero for a step of one byte, or of bytes that came at once).
    virtual void decoded(std::span<const unsigned char> bytes, const keys::Step& step,
                         std::chrono::microseconds longest_gap) = 0;

protected:
    Tap() = default;
    ~Tap() = default;
    Tap(const Tap&) = default;
    Tap& operator=(const Tap&) = default;
};

// What a read found.
struct Read {
    enum class Outcome {
        key,     // a key press, in `key`
        silence, // nothing within the quiet time
        gone,    // no terminal to read, or no longer one: final, every later read finds it gone too
    };
    Outcome outcome = Outcome::gone;
    keys::Key key{}; // for Outcome::key
    int error = 0;   // for Outcome::gone: why, as an errno value (EBUSY: another reader holds the terminal)
};

class KeyReader {
public:
    // Opens nothing yet: the terminal is opened by the first take() or read.
    constexpr KeyReader() = default;
    // Restores the terminal's saved mode and closes the reader's descriptors.
    ~KeyReader();
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    // Takes the terminal into raw mode now, where the program is in its foreground, so that keys typed
    // from here on wait for a read (neither echoed, edited nor taken as signals). In the background it
    // leaves the terminal alone, and the first read takes it. Returns false, the reader gone, when
    // there is no terminal to take.
    bool take();

    // Reads one key press, both its codes; keys read ahead come first, without a look at the terminal.
    Read read(Tap* tap = nullptr);
    // The same, giving up after `quiet` without a key's first byte (counted from the call, and again
    // from each input that is no key press): Outcome::silence. Any duration is valid.
    Read read_within(std::chrono::milliseconds quiet, Tap* tap = nullptr);

private:
    // Where the reader stands with the terminal. Each state has one way in: open() leaves `unopened`,
    // end() enters `gone`, and nothing leaves `gone`.
    enum class State {
        unopened, // nothing opened yet
        open,     // the terminal open on fd_ and nonblocking_fd_, its mode held by raw_mode_
        gone,     // no terminal to read, or no longer one, for error_
    };
    // What waiting for one byte gave: it was kept, silence, or the terminal is gone.
    enum class Waited { kept, silence, gone };

    bool open();
    void end(int error);
    Read wait(std::optional<std::chrono::milliseconds> quiet, Tap* tap);
    bool decode(bool complete, Tap* tap, keys::Key& key);
    [[nodiscard]] std::chrono::microseconds longest_gap(std::size_t count) const;
    void forget(std::size_t count);
    Waited next_byte(std::optional<std::chrono::milliseconds> within);
    std::optional<Waited> read_at_once(bool blocking);
    Waited read_when_ready(std::optional<std::chrono::milliseconds> within);
    bool still_there_after_empty_read(int in_a_row);
    Waited keep(unsigned char b, bool there_already);
    Waited lost(int error);

    State state_ = State::unopened;
    int fd_ = -1;                                    // for the mode, and for a read that may block
    int nonblocking_fd_ = -1;                        // for a read that must not: a second descriptor, or fd_ itself
    int error_ = 0;                                  // for State::gone
    std::optional<terminal_mode::RawMode> raw_mode_; // for State::open
    keys::Decoder decoder_;
    std::array<unsigned char, keys::max_pending> buffer_{};
    std::array<std::chrono::nanoseconds, keys::max_pending> came_at_{}; // when each byte came, on the reader's clock
    std::size_t size_ = 0;
    std::size_t held_before_stop_ = 0;    // the first bytes held, complete: the program was stopped after them
    unsigned continues_at_last_byte_ = 0; // terminal_mode::continues() when the last byte was held
};

} // namespace console
