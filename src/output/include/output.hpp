// The end of a program's output: whatever could not be written is reported, not hidden.
#pragma once

namespace output {

// Makes standard output remember the first write that fails, with its reason, for close_stdout().
// Call it once, before anything is written; the stream is buffered as before (a line at a time to a
// terminal). Where the C library cannot give a stream writes of the program's own (Windows' console
// runtime), it does nothing, and close_stdout() takes the reason from errno, as closing or the failed
// write left it.
void watch_stdout();

// Flushes and closes standard output. Returns `status` when everything was written; otherwise prints
// "<program>: write error: <reason>" to standard error, the reason of the first write that failed,
// and returns 1.
int close_stdout(const char* program, int status);

} // namespace output
