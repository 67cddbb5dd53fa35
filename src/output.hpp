// The end of the run's output: whatever could not be written is reported, not hidden.
#pragma once

namespace output {

// Flushes and closes standard output. Returns `status` when everything was written; otherwise prints
// "selfcall: write error: <reason>" to standard error and returns 1.
int close_stdout(int status);

} // namespace output
