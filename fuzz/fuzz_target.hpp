// The fuzz target's entry point, as libFuzzer calls it: declared once for the target that defines it
// and for the replay main that calls it without libFuzzer.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes `data` and checks the decoder's promises; returns 0, aborting on a broken promise.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
