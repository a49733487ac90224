// Program entry, the executable's own file: the desktop program without
// arguments, else the modes without a window (--headless, --send-test).
// The configuration wizard is handed to the desktop program here.
#include <clocale>
#include <iostream>

#include "app/commandline.h"
#include "gui/desktopprogram.h"
#include "wizard/runwizard.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const velloran::WizardOpener wizard = [](const velloran::WizardContext& context) {
    velloran::RunConfigurationWizard(context.owner, *context.settings, context.post_save_settings,
                                     context.post_reload_settings);
  };
  const velloran::DesktopProgram desktop = [&wizard](int count, char** args) {
    return velloran::RunDesktop(count, args, wizard);
  };
  return velloran::RunCommandLine(argc, argv, std::cout, std::cerr, desktop);
}
