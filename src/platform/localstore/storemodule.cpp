// The store's code behind its entry point: the local store's connector and
// the counts of what each source holds. Linked into the store module
// (velloran-store.so) and into the programs that carry the store's code.
#include "platform/localstore/storemodule.h"

#include <chrono>
#include <memory>
#include <system_error>

#include "platform/localstore/icalsource.h"
#include "platform/localstore/localstore.h"
#include "platform/localstore/maildirsource.h"
#include "platform/localstore/readstop.h"

namespace velloran {
namespace {

// Each read gets new counters starting at 0 and the real wall and steady clocks, so nothing
// counted in one read carries into the next.
SourceContext FreshContext() {
  return SourceContext{std::make_shared<ParseCounter>(0), std::make_shared<ListingCounter>(0),
                       [] { return std::chrono::system_clock::now(); },
                       [] { return std::chrono::steady_clock::now(); }};
}

// Only exactly 1 takes the singular: (1, "event", "events") gives "1 event", and 0 gives "0
// events".
std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Fills the parts every source shares; false when there is nothing to read.
bool Prepare(SourceCount& result, const std::filesystem::path& path, bool is_default) {
  result.path = path;
  std::error_code error;
  // A default source that is absent is not an error: the count is 0 and nothing is opened. With
  // the error_code overload, exists() does not throw and returns false when the check itself
  // fails. A configured path gets no existence check here.
  if (is_default && !std::filesystem::exists(path, error)) {
    result.not_created_yet = true;
    result.count = 0;
    result.text = "not created yet (created empty when Velloran starts)";
    return false;
  }
  // A relative path is refused instead of being read against the working directory.
  if (!path.is_absolute()) {
    result.SetUnreadable("\"" + path.string() + "\" is not an absolute path");
    return false;
  }
  return true;
}

// With 2 unreadable items, "3 open tasks (5 in all)" becomes "3 open tasks (5 in all), 2 items
// could not be read".
std::string WithUnreadable(std::string text, int unreadable) {
  if (unreadable > 0) text += ", " + Counted(unreadable, "item", "items") + " could not be read";
  return text;
}

SourceCount ReadEventCount(const std::filesystem::path& calendar, bool is_default) {
  SourceCount result;
  if (!Prepare(result, calendar, is_default)) return result;
  try {
    // An exception from opening or counting makes the whole result unreadable and keeps its text.
    auto source = MakeICalSource(calendar, ICalItemKind::kAppointment, FreshContext());
    result.total = source->Items()->Count();
    result.count = result.total;
    result.text = Counted(result.total, "event", "events");
  } catch (const std::exception& e) {
    result.SetUnreadable(e.what());
  }
  return result;
}

SourceCount ReadOpenTaskCount(const std::filesystem::path& tasks, bool is_default) {
  SourceCount result;
  if (!Prepare(result, tasks, is_default)) return result;
  try {
    auto source = MakeICalSource(tasks, ICalItemKind::kTask, FreshContext());
    const auto items = source->Items();
    result.total = items->Count();
    int open = 0;
    // Items are numbered from 1 to Count. An item that throws EOleException is counted as
    // unreadable and skipped, so one bad item does not lose the count. A null item is neither open
    // nor unreadable.
    for (int index = 1; index <= result.total; ++index) {
      try {
        const auto item = items->Item(index);
        if (item && !item->Complete()) ++open;
      } catch (const EOleException&) {
        ++result.unreadable;
      }
    }
    // For 5 items, 1 of them complete and 1 that throws, count is 3, unreadable 1 and total 5.
    result.count = open;
    result.text = WithUnreadable(
        Counted(open, "open task", "open tasks") + " (" + std::to_string(result.total) + " in all)",
        result.unreadable);
  } catch (const std::exception& e) {
    result.SetUnreadable(e.what());
  }
  return result;
}

SourceCount ReadUnreadMailCount(const std::filesystem::path& inbox, bool is_default) {
  SourceCount result;
  if (!Prepare(result, inbox, is_default)) return result;
  try {
    auto source = MakeMaildirSource(inbox, FreshContext());
    result.total = source->Items()->Count();
    // count comes from the source's unread figure, while total counts every item in the inbox.
    result.count = source->UnReadItemCount();
    result.text = Counted(*result.count, "unread mail", "unread mails") + " (" +
                  std::to_string(result.total) + " in all)";
  } catch (const std::exception& e) {
    result.SetUnreadable(e.what());
  }
  return result;
}

CalDavDiscovery DiscoverCalendars(const std::string& server_url, const std::string& user,
                                  const std::string& password) {
  return DiscoverCalDav(server_url, user, password, std::chrono::seconds(60));
}

// These wrappers give the table functions whose types match its fields.
OutlookConnector StoreConnector(LocalStorePaths paths) {
  return MakeLocalStoreConnector(std::move(paths));
}

void StopStoreReading() { StopReading(); }

void ResumeStoreReading() { ResumeReading(); }

// The order must follow the fields of LocalStoreEntries. stop_reading and resume_reading have the
// same type, so exchanging them would still compile but would call the wrong function.
constexpr LocalStoreEntries kEntries{&StoreConnector,      &ReadEventCount,   &ReadOpenTaskCount,
                                     &ReadUnreadMailCount, &StopStoreReading, &DiscoverCalendars,
                                     &ResumeStoreReading};

}  // namespace
}  // namespace velloran

// C linkage and default visibility let the function be found in the module by the unmangled name
// held in kStoreEntryName. It returns the address of a constexpr table that lives as long as the
// program.
extern "C" __attribute__((visibility("default"))) const velloran::LocalStoreEntries*
velloran_store_entries() {
  return &velloran::kEntries;
}
