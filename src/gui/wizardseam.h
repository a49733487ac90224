// How the main window runs the configuration wizard. The program entry
// (main.cpp) hands the main window a WizardOpener that calls the wizard
// module's RunConfigurationWizard; a window given none (a test) only says in
// the status line that the wizard is not available.
#pragma once

#include <functional>

class QWidget;

namespace velloran {

class TSettings;

inline constexpr const char* kWizardNotAvailable =
    "The configuration wizard is not available in this version.";

// What the wizard is given when it opens.
struct WizardContext {
  // The main window: owner and parent of the wizard window.
  QWidget* owner = nullptr;
  // The main window's settings; the wizard's pages change them only through
  // their setters.
  TSettings* settings = nullptr;
  // Posts WM_RELOAD_SETTINGS to the main window (the wizard was cancelled:
  // the stored settings are read again).
  std::function<void()> post_reload_settings;
  // Posts WM_SAVE_SETTINGS to the main window (the wizard finished: the
  // settings are saved).
  std::function<void()> post_save_settings;
};

// Creates the wizard window, which shows itself and lives until it closes.
using WizardOpener = std::function<void(const WizardContext&)>;

}  // namespace velloran
