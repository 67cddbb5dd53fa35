// What output.cpp and the platform's watch_stdout() share: the reason of the first failed write.
#pragma once

namespace output::detail {

// The errno value of standard output's first failed write; 0 while none failed, or where none can be
// told.
extern int first_failure;

} // namespace output::detail
