// The key wait: one key press at the terminal, without echo and without Enter.
#pragma once

namespace console {

// Takes the terminal for the rest of the run, at its start, before the first line: from then on keys
// are neither echoed, edited nor taken as signals, and wait for getch(). Only where the program is in
// the terminal's foreground; elsewhere (in the background, or with no terminal) it does nothing, and
// the first getch() takes the terminal. On Windows it does nothing: the console's key read sets the
// console's mode for each call itself.
void take_terminal();

// Waits for one key press at the terminal (never standard input) and returns its code. A key with a
// two-code form returns its prefix, 0 or 0xE0, and the next call returns its second code at once.
// Returns EOF at once when there is no terminal to read, or no longer one. Flushes no output: what is
// to be on the screen during the wait must be written before. Keeps errno as it was, so that the
// errno of a write that failed before the wait is still there for the end of the run.
//
// On POSIX the terminal stays in raw mode from take_terminal() or the first call to the end of the
// program (its normal exit, or a signal that ends it), so that keys typed between two calls are
// neither echoed nor taken as signals.
int getch();

} // namespace console
