// What the tests of tools/keycodes share: the text the tool shows first. For tests that have tools/ on
// their include path, where the tool's default silence is.
#pragma once

#include <cstdio>
#include <string>

#include "keycodes.hpp"

namespace keycodes_tool {

// Returns what the tool shows first, where a silence of `seconds` ends it.
inline std::string header(double seconds = keycodes::default_silence_s)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "Press keys to see what this terminal sends and how many of selfcall's waits\r\n"
                  "each one ends. After the first key, the same key twice in a row or %g s\r\n"
                  "without a key ends this.\r\n",
                  seconds);
    return text;
}

} // namespace keycodes_tool
