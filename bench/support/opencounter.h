// Counts the files and folders this process opens, so that a benchmark can
// report them: every call of open, open64, openat, openat64, opendir, fopen,
// fopen64 and mkostemps, from the program and from the libraries it uses,
// passes through the counter on its way to the C library.
#pragma once

namespace velloran::bench {

// Files and folders opened since the process started.
long FilesOpened();

}  // namespace velloran::bench
