// How a failing test shows the decoder's keys and steps: as tools/keycodes shows keys, in hex ("key 0x00
// 0x3B, 3 bytes"), rather than as GoogleTest's bytes of memory. GoogleTest finds these by
// argument-dependent lookup, in the decoder's namespace.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>

#include "keys.hpp"

namespace keys {

// Shows `kind` by its meaning: "key", "need more" or "skip".
inline void PrintTo(Kind kind, std::ostream* os)
{
    switch (kind) {
    case Kind::key: *os << "key"; return;
    case Kind::need_more: *os << "need more"; return;
    case Kind::skip: *os << "skip"; return;
    }
    *os << "kind " << int(kind);
}

// Shows `key` by its codes in hex, as "key 0x61" or, for a two-code key, "key 0x00 0x3B"; "no key"
// for none.
inline void PrintTo(const Key& key, std::ostream* os)
{
    const auto code = [](int c) {
        if (c == none)
            return std::string("none");
        char text[16];
        std::snprintf(text, sizeof text, "0x%02X", unsigned(c));
        return std::string(text);
    };
    if (key.code == none && key.second == none)
        *os << "no key";
    else if (key.second == none)
        *os << "key " << code(key.code);
    else
        *os << "key " << code(key.code) << " " << code(key.second);
}

// Shows `step` by every part of it that counts: its kind or key, the bytes it used, and a key that a
// step of another kind should not carry.
inline void PrintTo(const Step& step, std::ostream* os)
{
    if (step.kind == Kind::key)
        PrintTo(step.key, os);
    else
        PrintTo(step.kind, os);
    if (step.kind != Kind::need_more || step.used != 0)
        *os << ", " << step.used << (step.used == 1 ? " byte" : " bytes");
    if (step.kind != Kind::key && step.key != Key{}) {
        *os << ", with ";
        PrintTo(step.key, os);
    }
}

} // namespace keys
