// The demonstration: a function and an array, each named as a value, and a main that calls itself.
#pragma once

namespace selfcall {

// Counts the entries into main; only i[0] is used.
extern int i[1];

// Runs the demonstration: the address lines, three self-calls from the first entry, a key wait and the
// counter on every entry. Returns 0.
int main();

} // namespace selfcall
