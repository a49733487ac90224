// How the main window opens the configuration wizard.
#pragma once

#include <functional>

class QWidget;

namespace velloran {

class TSettings;
class TMainForm;
class WizardDialogs;

// Opens the wizard above `owner` (the main window) on `settings`. The one
// wizard window of the owner is created at the first call and kept, with
// its pages, for the owner's life; a call while it is open brings it to
// the front. `post_save` and `post_reload` post the main window's
// WM_SAVE_SETTINGS and WM_RELOAD_SETTINGS; those of the first call serve
// the window for its life. `dialogs` (when given) replaces
// the message boxes. Returns the wizard window.
TMainForm* RunConfigurationWizard(QWidget* owner, TSettings& settings,
                                  std::function<void()> post_save,
                                  std::function<void()> post_reload,
                                  WizardDialogs* dialogs = nullptr);

}  // namespace velloran
