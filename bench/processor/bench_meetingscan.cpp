// Timed program: the meeting scan over a calendar of 10,000 .ics files, a
// fifth of them recurring as calendar programs write them: rules of every
// common form, started one to two years ago, in UTC, in a zone or floating,
// about half with cancelled occurrences (EXDATE) and a third with an
// occurrence moved on its own (an overriding instance in the same file).
//
// Reports what the scan costs an item, one-off against recurring:
// - the first listing of the calendar, which parses every file;
// - the store's answer: fetching the item (Items()->Item(i), as the scan
//   does) and its start, for a recurring item its first occurrence in the
//   scan's range (OccurrenceIn): the first time, one cycle of the scan
//   later (the time the scan takes to come back to an item, 16.75 hours for
//   10,000 items), and asked again at once;
// - collecting it (CollectMeeting): the answer, and for an item in range
//   its entry and the rewrite of Test-Note.NST, which the scan makes after
//   each entry;
// - one whole cycle of paced runs (ScanMeetings, 150 items a run).
// Logging is off, so that the figures are the scan's own. The calendar and
// the snapshot file live in the temporary folder.
//
// Usage: bench_meetingscan [files] [warm rounds] [--answers-only]
//        (defaults 10000 files, 5 rounds)
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/localstore/localstore.h"
#include "processor/meetingscan.h"
#include "processor/storeconnection.h"
#include "support/fakeclock.h"
#include "support/fakehost.h"

namespace velloran {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kRules[] = {
    "FREQ=DAILY",
    "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR",
    "FREQ=WEEKLY;BYDAY=MO,WE,FR",
    "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE",
    "FREQ=WEEKLY;COUNT=80",
    "FREQ=MONTHLY;BYDAY=2TU",
    "FREQ=MONTHLY;BYDAY=-1FR",
    "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
    "FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=15",
    "FREQ=YEARLY;BYMONTH=6;BYDAY=3TH",
    "FREQ=DAILY;UNTIL=20270101T000000Z",
    "FREQ=WEEKLY;BYDAY=TU,TH;UNTIL=20261231T170000Z",
};
constexpr int kRuleCount = sizeof kRules / sizeof kRules[0];

std::string Stamp(int year, int month, int day, int hour, int minute) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d00", year, month, day, hour, minute);
  return text;
}

// The value of a DTSTART-like property in the event's form: UTC, Berlin or floating.
std::string TimeValue(int form, const std::string& stamp) {
  switch (form) {
    case 0:
      return ":" + stamp + "Z";
    case 1:
      return ";TZID=Europe/Berlin:" + stamp;
    default:
      return ":" + stamp;
  }
}

std::string Event(int i, const std::string& lines) {
  std::string text = "BEGIN:VEVENT\r\nUID:event-" + std::to_string(i) + "@bench\r\n";
  text += "SUMMARY:Meeting number " + std::to_string(i) + " about the quarterly plan\r\n";
  text += "LOCATION:Room " + std::to_string(i % 40) + "\r\n";
  text += "DESCRIPTION:Agenda: review\\, decide\\, assign. Bring the numbers.\r\n";
  text += lines;
  if (i % 2 == 0) {
    text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT10M\r\n";
    text += "END:VALARM\r\n";
  }
  return text + "END:VEVENT\r\n";
}

std::string OneOff(int i) {
  const int form = i % 3;
  const std::string start = Stamp(2026, 1 + i % 12, 1 + i % 28, 7 + i % 10, (i % 4) * 15);
  return Event(i, "DTSTART" + TimeValue(form, start) + "\r\n");
}

// A series started in 2024 or 2025; every other one has two cancelled
// occurrences around the scan's days, every third one an occurrence moved.
std::string Series(int i) {
  const int form = i % 3;
  const int hour = 8 + i % 9;
  const std::string start = Stamp(2024 + i % 2, 1 + i % 12, 1 + i % 28, hour, 0);
  std::string lines = "DTSTART" + TimeValue(form, start) + "\r\n";
  lines += std::string("RRULE:") + kRules[(i / 5) % kRuleCount] + "\r\n";
  if (i % 2 == 0) {
    lines += "EXDATE" + TimeValue(form, Stamp(2026, 6, 15 + i % 3, hour, 0)) + "\r\n";
    lines += "EXDATE" + TimeValue(form, Stamp(2026, 3, 10, hour, 0)) + "\r\n";
  }
  std::string text = Event(i, lines);
  if (i % 3 == 0) {
    text += "BEGIN:VEVENT\r\nUID:event-" + std::to_string(i) + "@bench\r\n";
    text += "RECURRENCE-ID" + TimeValue(form, Stamp(2026, 6, 16, hour, 0)) + "\r\n";
    text += "DTSTART" + TimeValue(form, Stamp(2026, 6, 16, hour + 2, 30)) + "\r\n";
    text += "SUMMARY:Meeting number " + std::to_string(i) + " (moved)\r\nEND:VEVENT\r\n";
  }
  return text;
}

void WriteCalendar(const std::filesystem::path& folder, int files) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "event-%05d.ics", i);
    std::ofstream(folder / name, std::ios::binary)
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velloran//Bench//EN\r\n"
        << (i % 5 == 0 ? Series(i) : OneOff(i)) << "END:VCALENDAR\r\n";
  }
}

struct Cost {
  double one_off_us = 0;
  int one_offs = 0;
  double recurring_us = 0;
  int recurring = 0;

  double PerOneOff() const { return one_offs == 0 ? 0 : one_off_us / one_offs; }
  double PerRecurring() const { return recurring == 0 ? 0 : recurring_us / recurring; }
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class Bench {
 public:
  explicit Bench(const std::filesystem::path& root)
      : log_(root, clock_),
        store_(context_, MakeLocalStoreConnector(Paths(root))),
        scan_(context_, store_, list_, root / "Test-Note.NST") {
    log_.SetDebugOn(false);
    store_.Connect();
    store_.OpenCalendar();
  }

  // What the store costs the scan for every item: fetching it and its
  // start (a recurring item's occurrence in the scan's range).
  Cost AnswerAll() {
    const TDateTime now = clock_.Now();
    return EveryItem([this, now](OutlookItem& item, bool recurring) {
      if (!recurring) {
        checksum_ += item.Start();
      } else if (const auto occurrence = item.OccurrenceIn(now - 1.0 / 24.0, now + 2.0)) {
        checksum_ += occurrence->start;
      }
    });
  }

  // The first listing of the calendar, which parses every file; milliseconds.
  double List() {
    const auto begin = Clock::now();
    store_.CalendarFolder()->Items()->Count();
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  }

  // Every item fetched and collected as one run of the scan does it.
  Cost CollectAll() {
    return EveryItem([this](OutlookItem& item, bool) { scan_.CollectMeeting(item, clock_.Now()); });
  }

  // Runs of the scan a quarter of an hour apart until the calendar was
  // covered once; milliseconds in all.
  double OneCycle(int files, int& runs) {
    const auto begin = Clock::now();
    runs = 0;
    for (int covered = 0; covered < files; covered += 150) {
      scan_.ScanMeetings();
      clock_.Advance(1.0 / 96.0);
      ++runs;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  }

  // Moves the clock on, as between two visits of the scan to an item.
  void Advance(TDateTime days) { clock_.Advance(days); }

  int Entries() const { return list_.Count(); }
  double Checksum() const { return checksum_; }

 private:
  // Fetches every item as the scan does and hands it to `use`; the time of
  // both is added to the item's kind.
  template <typename Use>
  Cost EveryItem(Use use) {
    Cost cost;
    const int count = store_.CalendarFolder()->Items()->Count();
    for (int i = 1; i <= count; ++i) {
      const auto begin = Clock::now();
      bool recurring = false;
      try {
        auto item = store_.CalendarFolder()->Items()->Item(i);
        recurring = item->IsRecurring();
        use(*item, recurring);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "item %d: %s\n", i, e.what());
      }
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
      (recurring ? cost.recurring_us : cost.one_off_us) += us;
      ++(recurring ? cost.recurring : cost.one_offs);
    }
    return cost;
  }

  static LocalStorePaths Paths(const std::filesystem::path& root) {
    LocalStorePaths paths;
    paths.calendar = root / "calendar";
    paths.tasks = root / "tasks";
    paths.inbox = root / "inbox";
    return paths;
  }

  testkit::FakeClock clock_{EncodeDate(2026, 6, 15) + EncodeTime(10, 0)};
  testkit::FakeHost host_;
  std::atomic<bool> stop_{false};
  TDebugLog log_;
  ProcessorContext context_{host_, clock_, log_, stop_};
  TStoreConnection store_;
  TNotifyList list_;
  TMeetingScan scan_;
  double checksum_ = 0;
};

int Run(int files, int rounds, bool answers_only) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  std::string pattern = (std::filesystem::temp_directory_path() / "velloran-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const std::filesystem::path root = pattern;
  WriteCalendar(root / "calendar", files);
  // A folder changed a moment ago is listed again at each use until its
  // times are older than the store's settle time; a calendar synced a while
  // ago is the case that matters.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  Bench bench(root);
  const double listing_ms = bench.List();
  const Cost first = bench.AnswerAll();
  // The scan comes back to an item after one cycle over the calendar: 150
  // items every quarter of an hour.
  const TDateTime cycle = (files + 149) / 150 / 96.0;
  std::vector<double> later_one_off, later_recurring, again_one_off, again_recurring;
  for (int round = 0; round < rounds; ++round) {
    bench.Advance(cycle);
    const Cost later = bench.AnswerAll();
    later_one_off.push_back(later.PerOneOff());
    later_recurring.push_back(later.PerRecurring());
    const Cost again = bench.AnswerAll();
    again_one_off.push_back(again.PerOneOff());
    again_recurring.push_back(again.PerRecurring());
  }

  std::printf("calendar files:            %d (%d recurring, with exceptions)\n", files,
              first.recurring);
  std::printf("first listing:             %.1f ms (every file parsed, %.1f us a file)\n",
              listing_ms, 1000.0 * listing_ms / files);
  std::printf(
      "store's answer, first:     %.1f us a one-off item, %.1f us a recurring item"
      " (%.1f times)\n",
      first.PerOneOff(), first.PerRecurring(), first.PerRecurring() / first.PerOneOff());
  const double one_off = Median(later_one_off);
  const double recurring = Median(later_recurring);
  std::printf(
      "store's answer, warm:      %.1f us a one-off item, %.1f us a recurring item"
      " (%.1f times), one cycle (%.1f h) later, median of %d rounds\n",
      one_off, recurring, recurring / one_off, cycle * 24, rounds);
  std::printf(
      "store's answer, again:     %.1f us a one-off item, %.1f us a recurring item"
      " (%.1f times), asked again at once\n",
      Median(again_one_off), Median(again_recurring),
      Median(again_recurring) / Median(again_one_off));

  if (!answers_only) {
    // One round: the rewrites of Test-Note.NST, each flushed to the disk,
    // make it slow and much the same at every round.
    bench.Advance(cycle);
    const Cost collect = bench.CollectAll();
    int runs = 0;
    const double cycle_ms = bench.OneCycle(files, runs);
    std::printf(
        "collect, warm:             %.1f us a one-off item, %.1f us a recurring item"
        " (its entry and the rewrite of Test-Note.NST included)\n",
        collect.PerOneOff(), collect.PerRecurring());
    std::printf("one cycle of paced runs:   %.1f ms for %d runs (%.1f us an item)\n", cycle_ms,
                runs, 1000.0 * cycle_ms / files);
  }
  std::printf("pending entries:           %d (checksum %.3f)\n", bench.Entries(), bench.Checksum());

  std::filesystem::remove_all(root);
  return 0;
}

}  // namespace
}  // namespace velloran

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const bool answers_only = argc > 3 && std::string(argv[3]) == "--answers-only";
  return velloran::Run(files, rounds, answers_only);
}
