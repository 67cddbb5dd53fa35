// What tools/keycodes and its tests share: the silence after a key that ends the tool when --silence
// does not give another, in seconds.
#pragma once

namespace keycodes {

inline constexpr double default_silence_s = 5;

} // namespace keycodes
