/*
 * Reads and writes the Store key's path values and scrambled passwords through TRegistry, and
 * joins them into the local store's paths. Each function opens kStoreKey and closes it again.
 * Readers open it without creating it and give nothing, or empty passwords, when it is absent;
 * writers create it. Only optional values that are present are written, so absent ones keep what
 * is stored.
 */
#include "app/storekey.h"

#include <utility>

#include "app/settings.h"

namespace velloran {
namespace {

std::optional<std::string> ReadOptional(const TRegistry& store, const char* name) {
  // An absent value gives nullopt rather than an empty string, so an unset value stays distinct
  // from an empty one.
  if (!store.ValueExists(name)) return std::nullopt;
  return store.ReadString(name);
}

void WriteWhenPresent(TRegistry& store, const char* name, const std::optional<std::string>& value) {
  if (value) store.WriteString(name, *value);
}

}  // namespace

std::optional<StoreSettings> ReadStoreSettings(TRegistry& store) {
  if (!store.OpenKey(kStoreKey, false)) return std::nullopt;
  StoreSettings settings;
  settings.calendar = ReadOptional(store, kStoreCalendar);
  settings.tasks = ReadOptional(store, kStoreTasks);
  settings.inbox = ReadOptional(store, kStoreInbox);
  store.CloseKey();
  return settings;
}

void WriteStoreSettings(TRegistry& store, const StoreSettings& settings) {
  // Writes the paths with all three password changes absent, so no stored password is touched.
  WriteStoreSettings(store, settings, StorePasswordChanges{});
}

StorePasswords ReadStorePasswords(TRegistry& store) {
  StorePasswords passwords;
  if (!store.OpenKey(kStoreKey, false)) return passwords;
  const auto read = [&store](const char* name) {
    // A stored password is unscrambled; an absent one reads as empty.
    return store.ValueExists(name) ? UnscramblePassword(store.ReadString(name)) : std::string();
  };
  passwords.calendar = read(kStoreCalendarPass);
  passwords.tasks = read(kStoreTasksPass);
  passwords.inbox = read(kStoreInboxPass);
  store.CloseKey();
  return passwords;
}

void WriteStorePassword(TRegistry& store, const char* value, const std::string& plain) {
  store.OpenKey(kStoreKey, true);
  store.WriteString(value, ScramblePassword(plain));
  store.CloseKey();
}

void WriteStoreSettings(TRegistry& store, const StoreSettings& settings,
                        const StorePasswordChanges& passwords) {
  store.OpenKey(kStoreKey, true);
  WriteWhenPresent(store, kStoreCalendar, settings.calendar);
  WriteWhenPresent(store, kStoreTasks, settings.tasks);
  WriteWhenPresent(store, kStoreInbox, settings.inbox);
  // Each pair holds a pointer to one optional password; only those that are set are scrambled and
  // written.
  for (const auto& [name, value] : {std::pair{kStoreCalendarPass, &passwords.calendar},
                                    std::pair{kStoreTasksPass, &passwords.tasks},
                                    std::pair{kStoreInboxPass, &passwords.inbox}}) {
    if (*value) store.WriteString(name, ScramblePassword(**value));
  }
  store.CloseKey();
}

LocalStorePaths StorePaths(const StoreSettings& settings, const StorePasswords& passwords) {
  // ResolveLocalStorePaths fills in defaults for absent or empty values.
  LocalStorePaths paths = ResolveLocalStorePaths(settings.calendar, settings.tasks, settings.inbox);
  // Passwords are attached only to sources resolved as remote; a local source's password is not
  // used.
  if (paths.calendar_remote) paths.calendar_remote->password = passwords.calendar;
  if (paths.tasks_remote) paths.tasks_remote->password = passwords.tasks;
  if (paths.inbox_remote) paths.inbox_remote->password = passwords.inbox;
  return paths;
}

}  // namespace velloran
