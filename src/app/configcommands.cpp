/*
 * Carries out the command-line configuration modes: --set, --discover and --set-password. Each
 * mode first reads the whole settings store, refusing with "Nothing was changed." when it cannot.
 * It then validates its input and writes through WriteSettings or the store-password writer.
 * Results go to `out`; reasons, notes and warnings go to `err`. WriteSettings takes a snapshot of
 * the file first, and restores it when the second of its two key writes fails.
 */
#include "app/configcommands.h"

#include <strings.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/accountdiscovery.h"
#include "app/discovery.h"
#include "app/exitcodes.h"
#include "app/passwordinput.h"
#include "app/settings.h"
#include "app/settingstext.h"
#include "app/storedsettings.h"
#include "app/storekey.h"
#include "app/storeloader.h"
#include "app/terminaltext.h"
#include "platform/system/atomicfile.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNothingChanged = "Nothing was changed.";

// Reads the store; nothing, with the reason on `err`, when it cannot be
// read whole.
std::optional<StoredSettings> ReadWholeSettings(const fs::path& file, std::ostream& err) {
  // Both failures (fields that do not load, or a store that raises) give nothing. Every caller
  // then returns kExitFailure without writing.
  try {
    StoredSettings stored = ReadStoredSettings(file);
    if (stored.load_failed) {
      err << "The settings in " << TerminalLine(file.string()) << " cannot be read ("
          << kErrorReadingRegistry << ": a setting is missing or has the wrong type).\n"
          << kNothingChanged << " Correct the file, or move it away to start afresh.\n";
      return std::nullopt;
    }
    return stored;
  } catch (const ERegistryException& e) {
    err << e.what() << "\n" << kNothingChanged << "\n";
    return std::nullopt;
  }
}

bool IsStoreName(const std::string& name) {
  return name == kStoreCalendar || name == kStoreTasks || name == kStoreInbox;
}

// The file's bytes as they are now, to put back when a later step fails;
// nothing when there is no file.
std::optional<std::string> Snapshot(const fs::path& file) {
  // Reads in binary so the bytes can be restored exactly. If the file cannot be opened, the result
  // is nothing, which PutBack treats as "there was no file".
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutBack(const fs::path& file, const std::optional<std::string>& bytes) {
  std::error_code ignored;
  // With no earlier bytes, the file did not exist before this change, so removing it restores that
  // state. A failed removal is ignored.
  if (bytes) {
    WriteFileAtomically(file, *bytes, 0600);
  } else {
    fs::remove(file, ignored);
  }
}

// Writes the settings key (when `settings` is set) and the Store key (when
// `store` is set). The two are saved one after the other; when the second
// save fails the file is put back as it was, so the change is whole or
// absent. Raises ERegistryException or EFileWriteError.
void WriteSettings(const fs::path& file, const TSettingsValues* settings,
                   const StoreSettings* store) {
  const std::optional<std::string> before = Snapshot(file);
  TRegistry registry(file);
  // Set only once the settings key is saved. If that first save itself throws, nothing is put
  // back; only a failure of the Store write that follows undoes it.
  bool first_written = false;
  try {
    if (settings != nullptr) {
      TSettings fields;
      fields.SetValues(*settings);
      fields.SaveSettings(registry);
      first_written = true;
    }
    if (store != nullptr) WriteStoreSettings(registry, *store);
  } catch (...) {
    if (first_written) PutBack(file, before);
    throw;
  }
}

// Fills the Store values the user did not give with what is found, when the
// Store key does not exist yet (as a first start would): on this machine
// first, else from the accounts on servers the desktop's programs know. The
// log lines of those sources, then those of the other accounts found, go
// to `err`; a source the user named is not looked for.
void AddDiscoveredSources(StoreSettings& store, std::ostream& err) {
  const DiscoveryPlaces places = UserDiscoveryPlaces();
  DiscoveredSources found = DiscoverSources(places, StorePaths({}));
  const std::vector<std::string> more =
      FillFromServerAccounts(found, FindServerAccounts(places), store);
  const StoreSettings values = StoreSettingsFor(found);
  const auto fill = [&err](std::optional<std::string>& given,
                           const std::optional<std::string>& value, const FoundSource& source) {
    // A value the user gave is kept, and its source's log line is not written. Only filled values
    // are announced.
    if (given) return;
    given = value;
    err << TerminalLine(source.log_line) << "\n";
  };
  fill(store.calendar, values.calendar, found.calendar);
  fill(store.tasks, values.tasks, found.tasks);
  fill(store.inbox, values.inbox, found.inbox);
  // Lines about the other accounts found come after the lines of the three sources.
  for (const std::string& line : more) err << TerminalLine(line) << "\n";
}

void NoteEmptyWindow(const std::vector<std::string>& names, const TSettingsValues& values,
                     std::ostream& err) {
  const bool window_set = std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name == "EarlyTime" || name == "LateTime";
  });
  // Equal times also count as an empty window. For example, EarlyTime 18:00 and LateTime 08:00
  // give 64800000 ≥ 28800000, so the note is written. It is only written when one of the two times
  // was among the names just set.
  if (window_set && MillisecondOfDay(values.EarlyTime) >= MillisecondOfDay(values.LateTime)) {
    err << "Note: EarlyTime " << TimeOfDayText(values.EarlyTime) << " is not before LateTime "
        << TimeOfDayText(values.LateTime)
        << ", so no time of day lies inside the notification window.\n";
  }
}

void PrintSaved(const fs::path& file, bool first_run, std::ostream& out) {
  out << "Saved in " << TerminalLine(file.string()) << ".\n";
  if (first_run) {
    out << "These are the first settings; the others keep their defaults "
           "(velloran --status shows them all).\n";
  }
  out << "A running Velloran takes the new settings up at once.\n";
}

}  // namespace

int RunSet(const std::vector<std::string>& assignments, const fs::path& registry_file,
           std::ostream& out, std::ostream& err) {
  // An empty --set is a usage error, not a failure, so it returns before the store is read.
  if (assignments.empty()) {
    err << "velloran: --set needs at least one NAME=VALUE\n";
    return kExitUsage;
  }
  const std::optional<StoredSettings> stored = ReadWholeSettings(registry_file, err);
  if (!stored) return kExitFailure;

  // A missing Store key starts from default Store values, so a Store name can still be assigned.
  SettingsEdit edit{stored->values, stored->store.value_or(StoreSettings{})};
  std::vector<std::string> names;
  bool refused = false;
  // Every assignment is tried, even after one is refused, so `err` lists each bad one before the
  // single "Nothing was changed." line.
  for (const std::string& assignment : assignments) {
    try {
      names.push_back(ApplySettingText(assignment, edit));
    } catch (const ESettingText& e) {
      err << e.what() << "\n";
      refused = true;
    }
  }
  if (refused) {
    err << kNothingChanged << "\n";
    return kExitUsage;
  }

  // Names decide which keys are written: a settings key only if a non-Store name was set, and the
  // Store key only if Calendar, Tasks or Inbox was set.
  const bool settings_named =
      std::any_of(names.begin(), names.end(), [](const std::string& n) { return !IsStoreName(n); });
  const bool store_named = std::any_of(names.begin(), names.end(), IsStoreName);
  if (store_named && !stored->store) AddDiscoveredSources(edit.store, err);
  try {
    WriteSettings(registry_file, settings_named ? &edit.values : nullptr,
                  store_named ? &edit.store : nullptr);
  } catch (const std::exception& e) {
    err << e.what() << "\n" << kNothingChanged << "\n";
    return kExitFailure;
  }
  for (const std::string& name : names) {
    out << name << " = " << TerminalLine(SettingValueText(name, edit)) << "\n";
  }
  NoteEmptyWindow(names, edit.values, err);
  for (const auto& warning :
       {SmtpClearTextWarning(edit.values), Pop3ClearTextWarning(edit.values)}) {
    if (warning) err << *warning << "\n";
  }
  // The first-run note only applies when the settings key was written.
  PrintSaved(registry_file, settings_named && stored->first_run, out);
  return kExitOk;
}

int RunDiscover(const std::string& server_url, const std::string& user, int input_fd,
                std::ostream& out, std::ostream& err) {
  const std::string problem = RemoteSourceProblem(server_url);
  // Refuses anything that is not an accepted remote source. The specific problem is appended after
  // a colon, when RemoteSourceProblem names one.
  if (!IsRemoteSource(server_url) || !problem.empty()) {
    err << "velloran --discover needs the server's https:// address"
        << (problem.empty() ? "" : ": " + problem) << ".\n";
    return kExitUsage;
  }
  std::string password;
  try {
    password = ReadPassword(input_fd, err, false);
  } catch (const EPasswordInput& e) {
    err << e.what() << "\n";
    return kExitFailure;
  }
  CalDavDiscovery found;
  try {
    found = LocalStoreCode().discover_caldav(server_url, user, password);
  } catch (const EStoreModule& e) {
    err << e.what() << "\n";
    return kExitFailure;
  }
  // The store module reports a failed lookup in `error` rather than by throwing, so this is
  // checked separately from EStoreModule.
  if (!found.error.empty()) {
    err << "Discovery failed: " << found.error << "\n";
    return kExitFailure;
  }
  out << "Principal: " << found.principal_url << "\n"
      << "Calendar home: " << found.home_url << "\n";
  if (found.collections.empty()) {
    out << "No calendars there.\n";
    return kExitOk;
  }
  out << "Calendars:\n";
  for (const DiscoveredCollection& collection : found.collections) {
    std::string components;
    // Joins the component names with ", ". For example, {"VEVENT","VTODO"} prints " (VEVENT,
    // VTODO)", and an empty set prints nothing.
    for (const std::string& component : collection.components) {
      components += (components.empty() ? "" : ", ") + component;
    }
    out << "  " << (collection.name.empty() ? "(no name)" : collection.name)
        << (components.empty() ? "" : " (" + components + ")") << "\n"
        << "    " << collection.url << "\n";
  }
  out << "Use one with: velloran --set Calendar=URL (or Tasks=URL), then velloran "
         "--set-password Calendar (or Tasks).\n";
  return kExitOk;
}

int RunSetPassword(int input_fd, const fs::path& registry_file, std::ostream& out,
                   std::ostream& err, const std::string& source) {
  const char* field = nullptr;
  std::string name;
  for (const auto& [known, value] :
       {std::pair{kStoreCalendar, kStoreCalendarPass}, std::pair{kStoreTasks, kStoreTasksPass},
        std::pair{kStoreInbox, kStoreInboxPass}}) {
    // Compares ignoring case, so "tasks" picks kStoreTasks. `name` takes the known spelling, which
    // is what the final message shows.
    if (::strcasecmp(source.c_str(), known) == 0) {
      field = value;
      name = known;
    }
  }
  // An empty `source` means the mail account's password.
  if (!source.empty() && field == nullptr) {
    err << "velloran --set-password takes Calendar, Tasks or Inbox, or nothing for the mail "
           "account's password.\n";
    return kExitUsage;
  }
  const std::optional<StoredSettings> stored = ReadWholeSettings(registry_file, err);
  if (!stored) return kExitFailure;
  TSettingsValues values = stored->values;
  std::string password;
  try {
    // The store is read before the password, so a store that cannot be read fails without asking
    // for one.
    password = ReadPassword(input_fd, err);
  } catch (const EPasswordInput& e) {
    err << e.what() << " " << kNothingChanged << "\n";
    return kExitFailure;
  }
  if (const std::string problem = PasswordProblem(password); !problem.empty()) {
    err << problem << " " << kNothingChanged << "\n";
    return kExitFailure;
  }
  try {
    // A store password goes to its own field through a TRegistry opened here. The mail password is
    // part of the settings values and is written as the whole settings key.
    if (field != nullptr) {
      TRegistry registry(registry_file);
      WriteStorePassword(registry, field, password);
    } else {
      values.Pass = password;
      WriteSettings(registry_file, &values, nullptr);
    }
  } catch (const std::exception& e) {
    err << e.what() << "\n" << kNothingChanged << "\n";
    return kExitFailure;
  }
  // An empty password that passed PasswordProblem is reported as cleared rather than stored.
  out << "The password" << (name.empty() ? "" : " of " + name)
      << (password.empty() ? " is cleared" : " is stored") << " (scrambled, never shown).\n";
  PrintSaved(registry_file, field == nullptr && stored->first_run, out);
  return kExitOk;
}

}  // namespace velloran
