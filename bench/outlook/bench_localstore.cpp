// Timed program: a calendar of 10,000 .ics files as people keep one (a fifth
// with a TZID and its VTIMEZONE, a tenth recurring, half of those with an
// excluded and a moved occurrence, some all-day events) read cold, then
// warm (nothing changed), through the object model:
// - a pass over one collection (Items() once, then Count and every Item);
// - Items()->Count() alone;
// - a scan-like pass as the meeting scan reads: for each index one fresh
//   Items(), its Count() for the loop test and its Item(i).
// The warm passes must parse no file and list no folder.
//
// Usage: bench_localstore [files] [scan items]   (defaults 10000, every item)
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/outlook/localstore.h"

namespace velloran {
namespace {

constexpr int kWarmPasses = 5;

const char* const kRules[] = {
    "FREQ=DAILY",
    "FREQ=DAILY;COUNT=30",
    "FREQ=WEEKLY;BYDAY=MO,WE,FR",
    "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU;UNTIL=20271231T000000Z",
    "FREQ=MONTHLY;BYMONTHDAY=15",
    "FREQ=MONTHLY;BYDAY=2TH",
    "FREQ=YEARLY;BYMONTH=6;BYMONTHDAY=1",
    "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;UNTIL=20261231T170000Z",
};

// The VTIMEZONE a calendar program writes into every file whose times carry
// a TZID (as Thunderbird and Evolution do).
const char* const kBerlinZone =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nX-LIC-LOCATION:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\n"
    "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
    "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
    "END:VTIMEZONE\r\n";

std::string When(int i) {
  char when[32];
  std::snprintf(when, sizeof when, "2026%02d%02dT%02d%02d00", 1 + i % 12, 1 + i % 28, 7 + i % 10,
                (i % 4) * 15);
  return when;
}

// A fifth of the files carry a TZID and its VTIMEZONE, one in fifteen is an
// all-day event, the rest are UTC or floating times.
bool Zoned(int i) { return i % 5 == 1; }
bool AllDay(int i) { return i % 15 == 7; }

std::string StartLine(int i) {
  if (AllDay(i)) return "DTSTART;VALUE=DATE:" + When(i).substr(0, 8);
  if (Zoned(i)) return "DTSTART;TZID=Europe/Berlin:" + When(i);
  return "DTSTART:" + When(i) + (i % 2 == 0 ? "Z" : "");
}

std::string EventText(int i) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velloran//Bench//EN\r\n";
  if (Zoned(i)) text += kBerlinZone;
  const std::string uid = "UID:event-" + std::to_string(i) + "@bench\r\n";
  text += "BEGIN:VEVENT\r\n" + uid;
  text += "SUMMARY:Meeting number " + std::to_string(i) + " about the quarterly plan\r\n";
  text += "LOCATION:Room " + std::to_string(i % 40) + "\r\n";
  text += "DESCRIPTION:Agenda: review\\, decide\\, assign. Bring the numbers.\r\n";
  text += StartLine(i) + "\r\n";
  const bool recurring = i % 10 == 0 && !AllDay(i);
  if (recurring) text += std::string("RRULE:") + kRules[(i / 10) % 8] + "\r\n";
  if (i % 2 == 0) {
    text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT10M\r\n";
    text += "END:VALARM\r\n";
  }
  text += "END:VEVENT\r\n";
  // Half the series carry exceptions: a cancelled day and a moved one.
  if (recurring && i % 20 == 0) {
    // A week after the first occurrence, or before it late in the month.
    const std::string start = When(i);
    const int day = std::stoi(start.substr(6, 2));
    char week_later[8];
    std::snprintf(week_later, sizeof week_later, "%02d", day <= 21 ? day + 7 : day - 7);
    text.insert(text.rfind("END:VEVENT"),
                "EXDATE:" + start.substr(0, 6) + week_later + start.substr(8) + "Z\r\n");
    text += "BEGIN:VEVENT\r\n" + uid + "SUMMARY:Moved meeting " + std::to_string(i) + "\r\n";
    text += "RECURRENCE-ID:" + When(i) + "Z\r\n";
    text += "DTSTART:" + When(i + 3) + "Z\r\nEND:VEVENT\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

void WriteCalendar(const std::filesystem::path& folder, int files) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "event-%05d.ics", i);
    std::ofstream(folder / name, std::ios::binary) << EventText(i);
  }
}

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

// Every item through one collection.
double ReadAll(OutlookFolder& calendar) {
  auto items = calendar.Items();
  double sum = 0;
  const int count = items->Count();
  for (int i = 1; i <= count; ++i) sum += ReadItem(*items->Item(i));
  return sum;
}

// The first `limit` items the way the meeting scan fetches them: the
// collection fetched anew for each item, its count read for the loop test.
double ScanLike(OutlookFolder& calendar, int limit) {
  double sum = 0;
  for (int i = 1; i <= limit; ++i) {
    auto items = calendar.Items();
    if (items->Count() < i) break;
    sum += ReadItem(*items->Item(i));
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

int Run(int files, int scan_items) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velloran-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const std::filesystem::path root = pattern;
  LocalStorePaths paths;
  paths.calendar = root / "calendar";
  paths.tasks = root / "tasks";
  paths.inbox = root / "inbox";
  WriteCalendar(paths.calendar, files);
  // A folder changed a moment ago is listed again at each use until its
  // times are older than the store's settle time; a calendar synced a while
  // ago is the case that matters.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  LocalStore store(paths);
  auto calendar = store.Open()->GetNamespace("MAPI")->GetDefaultFolder(kFolderCalendar);

  auto start = std::chrono::steady_clock::now();
  const double cold_sum = ReadAll(*calendar);
  const double cold_ms = MillisecondsOf(start);
  const long parsed_cold = store.FilesParsed();
  const long listed_cold = store.DirectoryListings();

  std::vector<double> warm_ms;
  bool same = true;
  for (int pass = 0; pass < kWarmPasses; ++pass) {
    start = std::chrono::steady_clock::now();
    same = same && ReadAll(*calendar) == cold_sum;
    warm_ms.push_back(MillisecondsOf(start));
  }
  std::vector<double> listing_ms;
  for (int pass = 0; pass < kWarmPasses; ++pass) {
    start = std::chrono::steady_clock::now();
    same = same && calendar->Items()->Count() == files;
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
  std::printf("cold read, every item:   %.1f ms (%ld files parsed)\n", cold_ms, parsed_cold);
  std::printf("warm read, every item:   %.1f ms median, %.1f ms best of %d\n", Median(warm_ms),
              *std::min_element(warm_ms.begin(), warm_ms.end()), kWarmPasses);
  std::printf("Items()->Count() alone:  %.3f ms median\n", Median(listing_ms));
  std::printf("scan-like warm pass:     %.1f ms median for %d items (%.1f us an item)\n",
              scan_median, std::min(scan_items, files),
              1000.0 * scan_median / std::min(scan_items, files));
  std::printf("warm passes:             %ld files parsed, %ld folders listed\n", parsed_warm,
              listed_warm);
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
  const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const int scan_items = argc > 2 ? std::max(1, std::atoi(argv[2])) : files;
  return velloran::Run(files, scan_items);
}
