// Standard output on Windows: the console runtime's own stream, to which a program cannot give writes
// of its own, and which keeps a failed write's reason only in errno. close_stdout() reports the errno
// it finds (the key wait keeps errno as it was, for this).
#include "output.hpp"

void output::watch_stdout()
{}
