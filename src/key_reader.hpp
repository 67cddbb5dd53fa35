// The key wait's reader on a POSIX terminal: it opens the controlling terminal, reads it in the wait's
// mode, times the lone Escape and decodes the bytes into key presses. console::getch() is one reader's
// getch(); tools/keycodes watches another one's decoding.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "keys/keys.hpp"

namespace console {

// Shown each step of decoding, with the bytes it used: a key, or input that is no key.
using Tap = void (*)(std::span<const unsigned char> bytes, const keys::Step& step);

class KeyReader {
public:
    // Waits for one key press and returns its first code; a two-code key's second code is what the next
    // call returns, at once. EOF when there is no terminal to read, or no longer one.
    int getch();
    // The same, but gives up after `quiet_ns` nanoseconds without a byte (nothing), and shows `tap`
    // each step of decoding.
    std::optional<int> getch(long quiet_ns, Tap tap);

private:
    enum class State { unopened, open, gone };
    enum class Read { byte, silence, gone };

    bool open();
    void lose();
    std::optional<int> wait(long quiet_ns, Tap tap);
    std::optional<int> decode(bool complete, Tap tap);
    Read read_byte(int fd);
    Read read_byte_within(long ns);

    State state_ = State::unopened;
    int fd_ = -1;
    int ready_fd_ = -1;
    int pending_ = keys::none;
    keys::Decoder decoder_;
    std::array<unsigned char, keys::max_pending> buffer_{};
    std::size_t size_ = 0;
};

} // namespace console
