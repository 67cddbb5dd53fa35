// The end of a program's output: whatever could not be written is reported, not hidden.
#pragma once

namespace output {

// Flushes and closes standard output, and returns `status` when every write to it succeeded. When one
// failed, now or earlier in the run, it prints "<program>: write error: <reason>" to standard error
// and returns 1. The reason is that of the flush or close that failed now; where only an earlier write
// failed, it is `earlier`, the errno value that write left as the caller kept it, and where that is 0
// the line gives none ("<program>: write error").
int close_stdout(const char* program, int status, int earlier);

} // namespace output
