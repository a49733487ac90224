// The settings as stored, read by the commands that work without a window
// (--set, --set-password, --status): nothing is shown and nothing written.
#pragma once

#include <filesystem>
#include <optional>

#include "app/settings.h"
#include "app/storekey.h"

namespace velloran {

struct StoredSettings {
  // The fields as a load leaves them: the first-run defaults when there
  // are no settings of this layout; the values read before the failing one
  // (and the first-run defaults after it) when a load fails.
  TSettingsValues values = FirstRunSettings();
  // No settings of this layout (or none at all).
  bool first_run = false;
  // A setting is missing or has the wrong type ("Error Reading Registry").
  bool load_failed = false;
  // The Store key, when it exists.
  std::optional<StoreSettings> store;
};

// Reads the settings key and the Store key of `file`. Unlike a load by the
// window, an absent settings key is not created. Raises ERegistryException
// when the file cannot be read or parsed.
StoredSettings ReadStoredSettings(const std::filesystem::path& file);

}  // namespace velloran
