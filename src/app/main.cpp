// Program entry, the executable's own file: the desktop program without
// arguments, else the modes without a window (--headless, --send-test...).
// The executable holds no Qt: the desktop program is a module loaded only
// when it is wanted, so the modes without a window start quickly and a
// machine without Qt still runs them.
#include <clocale>
#include <iostream>

#include "app/commandline.h"
#include "app/desktoploader.h"
#include "app/terminaltext.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Whatever the program prints, no control character but the line break
  // reaches the terminal.
  const velloran::TerminalGuard guard_out(std::cout);
  const velloran::TerminalGuard guard_err(std::cerr);
  const velloran::DesktopProgram desktop = [](int count, char** args) {
    return velloran::RunInstalledDesktop(count, args, std::cerr);
  };
  return velloran::RunCommandLine(argc, argv, std::cout, std::cerr, desktop);
}
