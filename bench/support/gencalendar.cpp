// Writes the benchmarks' calendar into a folder, with meetings on today and
// tomorrow (local time), for the side-by-side comparisons and the idle
// measurements of bench/compare.
//
// Usage: gencalendar <folder> [files]   (default 10000)
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "calendargen.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: gencalendar <folder> [files]\n");
    return 64;
  }
  const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
  if (files < 1) {
    std::fprintf(stderr, "gencalendar: the number of files must be at least 1\n");
    return 64;
  }
  try {
    velloran::bench::WriteCalendar(argv[1], files, velloran::bench::LocalToday());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gencalendar: %s\n", e.what());
    return 1;
  }
  return 0;
}
