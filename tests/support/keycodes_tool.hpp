// What the tests of tools/keycodes share: the text the tool shows first, and a child's body that becomes
// the tool with the descriptors the child has arranged. For tests that have tools/ on their include
// path, where the tool's default silence is.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "checks.hpp"
#include "keycodes.hpp"
#include "pty.hpp"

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

// In a child: runs the tool at `program` in place of the child (under the build's emulator, if any),
// with the descriptors the child has open; returns only where that fails, with the child's status.
inline int exec(const std::string& program)
{
    std::vector<std::string> words = pty::command(program);
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    return checks::failed("exec keycodes", errno);
}

} // namespace keycodes_tool
