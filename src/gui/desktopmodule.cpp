// The desktop module's entry (velloran-desktop.so): the executable loads
// this module only to run the desktop program, and calls this one function.
// The configuration wizard is handed to the desktop program here.
#include "app/desktoploader.h"

#include <cstdio>
#include <exception>

#include "app/commandline.h"
#include "gui/desktopprogram.h"
#include "wizard/runwizard.h"

extern "C" __attribute__((visibility("default"))) int velloran_desktop_main(int argc, char** argv) {
  // An exception must not cross into the caller, built apart from this
  // module.
  try {
    const velloran::WizardOpener wizard = [](const velloran::WizardContext& context) {
      velloran::RunConfigurationWizard(context.owner, *context.settings, context.post_save_settings,
                                       context.post_reload_settings);
    };
    const std::optional<int> status = velloran::RunDesktop(argc, argv, wizard);
    return status ? *status : velloran::kDesktopNoDisplay;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velloran: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "velloran: the desktop program failed\n");
  }
  return velloran::kExitFailure;
}
