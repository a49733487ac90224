/*
 * Loads the settings the way a window load would, through a QuietShell that shows nothing: a
 * reported error sets load_failed and a wizard request sets first_run.
 */
#include "app/storedsettings.h"

namespace velloran {
namespace {

// A load without a window: what would have been shown is only noted.
class QuietShell final : public SettingsShell {
 public:
  void ShowInformation(const std::string&) override {}
  void ShowError(const std::string&) override { failed = true; }
  void PostRunWizard() override { first_run = true; }
  std::optional<ScreenSize> Screen() const override { return std::nullopt; }

  bool first_run = false;
  bool failed = false;
};

}  // namespace

StoredSettings ReadStoredSettings(const std::filesystem::path& file) {
  TRegistry registry(file);
  StoredSettings stored;
  // Opened with false so that an absent key is not created; it is opened only to test that it
  // exists, then closed before the load.
  if (registry.OpenKey(kSettingsKey, false)) {
    registry.CloseKey();
    TSettings settings;
    // Starting from the first-run defaults means a failing load leaves the defaults in every field
    // it did not reach.
    settings.SetValues(FirstRunSettings());
    QuietShell shell;
    settings.LoadSettings(registry, shell);
    stored.values = settings.Values();
    stored.first_run = shell.first_run;
    stored.load_failed = shell.failed;
  } else {
    stored.first_run = true;
  }
  stored.store = ReadStoreSettings(registry);
  return stored;
}

}  // namespace velloran
