// Decoding a whole byte stream as the terminal layer does, for the decoder's tests and fuzz target:
// bytes reach the decoder in pieces, all within the Escape wait, and the end of the stream is silence.
// Every step is checked against the decoder's contract.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "keys.hpp"

namespace key_stream {

struct Result {
    std::vector<keys::Key> keys;
    std::string fault; // the first broken promise of the decoder, if any
};

namespace detail {

// The bytes held for the decoder and what it made of them so far.
struct Held {
    keys::Decoder decoder;
    std::vector<unsigned char> bytes;
    Result result;

    // Decodes what is held, as far as the decoder can; `complete` says that nothing more will come.
    // Records the first broken promise of the decoder in result.fault.
    void drain(bool complete)
    {
        while (!bytes.empty() && result.fault.empty()) {
            const keys::Step s = decoder.next(bytes, complete);
            if (s.kind == keys::Kind::need_more) {
                if (complete)
                    result.fault = "need_more when complete";
                else if (bytes.size() >= keys::max_pending)
                    result.fault = "asks for more with max_pending bytes held";
                return;
            }
            if (s.used == 0 || s.used > bytes.size()) {
                result.fault = "consumed " + std::to_string(s.used) + " of " + std::to_string(bytes.size());
                return;
            }
            if (s.kind == keys::Kind::key)
                result.keys.push_back(s.key);
            bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(s.used));
        }
    }
};

} // namespace detail

// Decodes `input`; the decoder sees it grow by `pieces[k]` bytes at a time (0 stands for 1), the rest
// at once after the last piece.
inline Result decode(std::span<const unsigned char> input, std::span<const std::size_t> pieces = {})
{
    detail::Held held;
    std::size_t next_piece = 0;
    for (std::size_t at = 0; at < input.size() && held.result.fault.empty();) {
        std::size_t n = next_piece < pieces.size() ? pieces[next_piece++] : input.size() - at;
        n = std::min(std::max<std::size_t>(n, 1), input.size() - at);
        held.bytes.insert(held.bytes.end(), input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + n));
        at += n;
        held.drain(false);
    }
    held.drain(true);
    return held.result;
}

// The same, a byte at a time, as the terminal layer reads.
inline Result decode_bytewise(std::span<const unsigned char> input)
{
    const std::vector<std::size_t> ones(input.size(), 1);
    return decode(input, ones);
}

inline std::span<const unsigned char> bytes(const std::string& s)
{
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

} // namespace key_stream
