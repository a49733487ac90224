#include "app/storekey.h"

namespace velloran {
namespace {

std::optional<std::string> ReadOptional(const TRegistry& store, const char* name) {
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
  store.OpenKey(kStoreKey, true);
  WriteWhenPresent(store, kStoreCalendar, settings.calendar);
  WriteWhenPresent(store, kStoreTasks, settings.tasks);
  WriteWhenPresent(store, kStoreInbox, settings.inbox);
  store.CloseKey();
}

LocalStorePaths StorePaths(const StoreSettings& settings) {
  return ResolveLocalStorePaths(settings.calendar, settings.tasks, settings.inbox);
}

}  // namespace velloran
