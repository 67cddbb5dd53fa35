// The end of a program's output: whatever could not be written is reported, not hidden.
#pragma once

namespace output {

// Flushes and closes standard output. Returns `status` when everything was written; otherwise prints
// "<program>: write error: <reason>" to standard error and returns 1.
int close_stdout(const char* program, int status);

} // namespace output
