// Timed program: a calendar of 10,000 .ics files as people keep one (a fifth
// with a TZID and its VTIMEZONE, a tenth recurring, half of those with an
// excluded and a moved occurrence, some all-day events) read cold, then
// warm (nothing changed), through the object model:
// - a pass over one collection (Items() once, then Count and every Item);
// - Items()->Count() alone;
// - a scan-like pass as the meeting scan reads: for each index one fresh
//   Items(), its Count() for the loop test and its Item(i).
// The store is read as the processor reads it, with its folders watched, so
// the warm passes stat no file either. They must parse no file and list no
// folder. Also printed: the heap the store holds for each item.
//
// Usage: bench_localstore [files] [scan items]   (defaults 10000, every item)
//        bench_localstore --folder <calendar folder> [scan items]
// The second form reads a calendar already written (by gencalendar, for the
// side-by-side comparisons) and leaves it in place.
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "calendargen.h"
#include "platform/localstore/localstore.h"

namespace velloran {
namespace {

constexpr int kWarmPasses = 5;

// What the meeting scan reads of an item, as a checksum so that nothing is
// optimised away.
double ReadItem(OutlookItem& item) {
  double sum = static_cast<double>(item.Subject().size()) + item.Start();
  if (item.IsRecurring()) {
    auto p = item.GetRecurrencePattern();
    sum += p->RecurrenceType() + p->DayOfWeekMask() + p->DayOfMonth() + p->MonthOfYear() +
           p->Interval() + p->Occurrences() + (p->NoEndDate() ? 1 : 0) + p->PatternStartDate() +
           p->PatternEndDate() + p->StartTime();
  }
  return sum;
}

// The item at `index`; one that cannot be read (a file that is not
// iCalendar, an event without a start) is counted in `unreadable`.
double ReadItemAt(OutlookItems& items, int index, int& unreadable) {
  try {
    const std::shared_ptr<OutlookItem> item = items.Item(index);
    return item != nullptr ? ReadItem(*item) : 0;
  } catch (const EOleException&) {
    ++unreadable;
    return 0;
  }
}

// Every item through one collection.
double ReadAll(OutlookFolder& calendar, int& unreadable) {
  auto items = calendar.Items();
  double sum = 0;
  const int count = items->Count();
  for (int i = 1; i <= count; ++i) sum += ReadItemAt(*items, i, unreadable);
  return sum;
}

// The first `limit` items the way the meeting scan fetches them: the
// collection fetched anew for each item, its count read for the loop test.
double ScanLike(OutlookFolder& calendar, int limit) {
  double sum = 0;
  int unreadable = 0;
  for (int i = 1; i <= limit; ++i) {
    auto items = calendar.Items();
    if (items->Count() < i) break;
    sum += ReadItemAt(*items, i, unreadable);
  }
  return sum;
}

double MillisecondsOf(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// `existing`: the calendar folder to read (its files are counted); empty:
// `files` are written into a temporary folder, removed at the end.
int Run(int files, int scan_items, const std::filesystem::path& existing) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velloran-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const std::filesystem::path root = pattern;
  LocalStorePaths paths;
  paths.calendar = existing.empty() ? root / "calendar" : existing;
  paths.tasks = root / "tasks";
  paths.inbox = root / "inbox";
  if (existing.empty()) {
    bench::WriteCalendar(paths.calendar, files);
  } else {
    files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(existing)) {
      if (entry.path().extension() == ".ics") ++files;
    }
    scan_items = std::min(scan_items, files);
  }
  // A folder changed a moment ago is listed again at each use until its
  // times are older than the store's settle time; a calendar synced a while
  // ago is the case that matters.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  const std::size_t heap_before = mallinfo2().uordblks;
  LocalStore store(paths);
  auto application = store.Open();
  application->WatchChanges([](unsigned) {});
  auto calendar = application->GetNamespace("MAPI")->GetDefaultFolder(kFolderCalendar);

  auto start = std::chrono::steady_clock::now();
  int unreadable = 0;
  const double cold_sum = ReadAll(*calendar, unreadable);
  const int items = calendar->Items()->Count();
  const double cold_ms = MillisecondsOf(start);
  const long parsed_cold = store.FilesParsed();
  const long listed_cold = store.DirectoryListings();
  const double heap_per_item =
      static_cast<double>(mallinfo2().uordblks - heap_before) / std::max(files, 1);

  std::vector<double> warm_ms;
  bool same = true;
  for (int pass = 0; pass < kWarmPasses; ++pass) {
    start = std::chrono::steady_clock::now();
    int unreadable_again = 0;
    same =
        same && ReadAll(*calendar, unreadable_again) == cold_sum && unreadable_again == unreadable;
    warm_ms.push_back(MillisecondsOf(start));
  }
  std::vector<double> listing_ms;
  for (int pass = 0; pass < kWarmPasses; ++pass) {
    start = std::chrono::steady_clock::now();
    same = same && calendar->Items()->Count() == items;
    listing_ms.push_back(MillisecondsOf(start));
  }
  const double scan_sum = ScanLike(*calendar, scan_items);
  std::vector<double> scan_ms;
  for (int pass = 0; pass < kWarmPasses; ++pass) {
    start = std::chrono::steady_clock::now();
    same = same && ScanLike(*calendar, scan_items) == scan_sum;
    scan_ms.push_back(MillisecondsOf(start));
  }
  const long parsed_warm = store.FilesParsed() - parsed_cold;
  const long listed_warm = store.DirectoryListings() - listed_cold;
  const double scan_median = Median(scan_ms);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("calendar files:          %d (%d recurring)\n", files, (files + 9) / 10);
  std::printf("items:                   %d (%d could not be read)\n", items, unreadable);
  std::printf("cold read, every item:   %.1f ms (%ld files parsed)\n", cold_ms, parsed_cold);
  std::printf("warm read, every item:   %.1f ms median, %.1f ms best of %d\n", Median(warm_ms),
              *std::min_element(warm_ms.begin(), warm_ms.end()), kWarmPasses);
  std::printf("Items()->Count() alone:  %.3f ms median\n", Median(listing_ms));
  std::printf("scan-like warm pass:     %.1f ms median for %d items (%.1f us an item)\n",
              scan_median, std::min(scan_items, files),
              1000.0 * scan_median / std::min(scan_items, files));
  std::printf("warm passes:             %ld files parsed, %ld folders listed\n", parsed_warm,
              listed_warm);
  std::printf("store heap per item:     %.0f bytes\n", heap_per_item);
  std::printf("peak resident memory:    %.1f MiB\n", usage.ru_maxrss / 1024.0);

  std::filesystem::remove_all(root);
  if (parsed_warm != 0 || listed_warm != 0 || !same) {
    std::fprintf(stderr,
                 "FAILED: warm passes parsed %ld files, listed %ld folders or read other values\n",
                 parsed_warm, listed_warm);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace velloran

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--folder") {
    const int scan_items = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1 << 30;
    return velloran::Run(0, scan_items, argv[2]);
  }
  const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const int scan_items = argc > 2 ? std::max(1, std::atoi(argv[2])) : files;
  return velloran::Run(files, scan_items, {});
}
