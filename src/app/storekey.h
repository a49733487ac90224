// The Store key of the settings store: where the calendar, the task list and
// the inbox are kept ("Software\Kelmorane\Velloran\Store", string values
// `Calendar`, `Tasks`, `Inbox`; "~" allowed; absent or empty: the default;
// a calendar or task list may be a CalDAV collection's https:// URL), and
// the passwords of the sources on servers (`CalendarPass`, `TasksPass`,
// `InboxPass`, scrambled like the mail account's `Pass`).
#pragma once

#include <optional>
#include <string>

#include "platform/localstore/storepaths.h"
#include "platform/registry/registry.h"

namespace velloran {

inline constexpr const char* kStoreKey = "Software\\Kelmorane\\Velloran\\Store";
inline constexpr const char* kStoreCalendar = "Calendar";
inline constexpr const char* kStoreTasks = "Tasks";
inline constexpr const char* kStoreInbox = "Inbox";
inline constexpr const char* kStoreCalendarPass = "CalendarPass";
inline constexpr const char* kStoreTasksPass = "TasksPass";
inline constexpr const char* kStoreInboxPass = "InboxPass";

// The Store key's values; a value the key does not hold is absent.
struct StoreSettings {
  std::optional<std::string> calendar;
  std::optional<std::string> tasks;
  std::optional<std::string> inbox;
  bool operator==(const StoreSettings&) const = default;
};

// Reads the Store key. Nothing when the key does not exist. Raises
// ERegistryException when the store cannot be read or a value is not a
// string.
std::optional<StoreSettings> ReadStoreSettings(TRegistry& store);

// Writes the values that are present (creating the key when absent) and
// saves the store atomically; absent values are left as they are. Raises
// ERegistryException when the store cannot be read or written.
void WriteStoreSettings(TRegistry& store, const StoreSettings& settings);

// The passwords of the sources on servers, in plain text; empty when none
// is stored.
struct StorePasswords {
  std::string calendar;
  std::string tasks;
  std::string inbox;
};

// Reads the passwords from the Store key (nothing stored: empty). Raises
// ERegistryException as ReadStoreSettings does.
StorePasswords ReadStorePasswords(TRegistry& store);

// Stores the password `value` (`kStoreCalendarPass`, ...) scrambled, and
// saves the store atomically. Raises ERegistryException.
void WriteStorePassword(TRegistry& store, const char* value, const std::string& plain);

// Passwords to store with the Store key's values; an absent one stays as
// it is stored.
struct StorePasswordChanges {
  std::optional<std::string> calendar;
  std::optional<std::string> tasks;
  std::optional<std::string> inbox;
};

// Writes the values of `settings` that are present and the passwords of
// `passwords` that are present (scrambled), in one atomic save of the
// store: either all of them are written or none. Raises ERegistryException.
void WriteStoreSettings(TRegistry& store, const StoreSettings& settings,
                        const StorePasswordChanges& passwords);

// The paths the local store uses for these settings (defaults for absent or
// empty values), with the passwords of the sources on servers.
LocalStorePaths StorePaths(const StoreSettings& settings, const StorePasswords& passwords = {});

}  // namespace velloran
