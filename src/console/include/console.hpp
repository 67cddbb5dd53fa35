// The key wait: one key press at the terminal, without echo and without Enter.
#pragma once

namespace console {

// Waits for one key press at the terminal (never standard input) and returns its code. A key with a
// two-code form returns its prefix, 0 or 0xE0, and the next call returns its second code at once.
// Returns EOF at once when there is no terminal to read, or no longer one. Flushes no output: what is
// to be on the screen during the wait must be written before.
//
// On POSIX the terminal stays in raw mode from the first call to the end of the program (its normal
// exit, or a signal that ends it), so that keys typed between two calls are neither echoed nor taken
// as signals.
int getch();

} // namespace console
