// A stand-in for the desktop module: "no-display" as its first argument
// says it has no display; else its exit status is 40 plus the argument
// count.
#include <cstring>

#include "app/desktoploader.h"

extern "C" __attribute__((visibility("default"))) int velloran_desktop_main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "no-display") == 0) return velloran::kDesktopNoDisplay;
  return 40 + argc;
}
