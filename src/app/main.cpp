// Program entry, the executable's own file: the desktop program without
// arguments, else the modes without a window (--headless, --send-test...).
// The executable holds no Qt: the desktop program is a module loaded only
// when it is wanted, so the modes without a window start quickly and a
// machine without Qt still runs them.
#include <clocale>
#include <iostream>

#include "app/commandline.h"
#include "app/desktoploader.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const velloran::DesktopProgram desktop = [](int count, char** args) {
    return velloran::RunInstalledDesktop(count, args, std::cerr);
  };
  return velloran::RunCommandLine(argc, argv, std::cout, std::cerr, desktop);
}
