// Program entry: the desktop application, or the processor without a window
// (--headless), or one test message (--send-test).
#include <clocale>
#include <iostream>

#include "app/commandline.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  return velloran::RunCommandLine(argc, argv, std::cout, std::cerr);
}
