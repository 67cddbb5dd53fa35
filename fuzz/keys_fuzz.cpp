// Fuzz target for the key decoder. Beyond surviving any input, it checks the decoder's promises: every
// step consumes at least one byte and no more than it was given, it never asks for more once it holds
// max_pending bytes, the same bytes always decode the same way, and input fed in pieces gives the same
// keys as input fed whole or a byte at a time. Its dictionary is keys.dict.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_target.hpp"
#include "key_stream.hpp"

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "keys_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte chooses how the rest is cut into pieces.
    if (size == 0)
        return 0;
    const std::span<const unsigned char> input(data + 1, size - 1);
    std::vector<std::size_t> pieces;
    for (std::size_t k = 0, seed = data[0]; k < input.size(); ++k) {
        seed = seed * 1103515245U + 12345U;
        pieces.push_back(1 + (seed >> 16) % 7);
    }

    const key_stream::Result whole = key_stream::decode(input);
    const key_stream::Result again = key_stream::decode(input);
    const key_stream::Result bytewise = key_stream::decode_bytewise(input);
    const key_stream::Result split = key_stream::decode(input, pieces);
    for (const key_stream::Result* r : {&whole, &bytewise, &split})
        require(r->fault.empty(), r->fault.c_str());
    require(whole.keys == again.keys, "the same bytes decoded two ways");
    require(whole.keys == bytewise.keys, "byte by byte differs from whole");
    require(whole.keys == split.keys, "in pieces differs from whole");
    require(whole.keys.size() <= input.size(), "more keys than bytes");
    return 0;
}
