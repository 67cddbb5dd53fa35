// The key wait: one key press at the terminal, without echo and without Enter.
#pragma once

namespace console {

// Waits for one key press at the terminal (never standard input) and returns its code. A key with a
// two-code form returns its prefix, 0 or 0xE0, and the next call returns its second code at once.
// Returns EOF at once when there is no terminal to read, or no longer one.
int getch();

} // namespace console
