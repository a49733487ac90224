// Timed program: the dispatch of one in-window pass (HandleNotify, then
// DispatchTasks with every task notice switched on) over 2,000 pending
// meeting reminders and 2,000 remembered tasks of which nothing is due, with
// the diagnostic log on (as the program runs) and off. Reports the time and
// the files opened per pass; fails when anything was sent.
//
// Usage: bench_dispatch [meetings] [tasks] [passes]   (defaults 2000 2000 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "opencounter.h"
#include "processor/dispatch.h"
#include "support/steprig.h"

namespace velloran {
namespace {

const TDateTime kNow = EncodeDate(2026, 12, 14) + EncodeTime(10, 0);

// Reminders from ten minutes to 47 hours ahead, none due.
void FillReminders(TNotifyList& list, int count) {
  for (int i = 0; i < count; ++i) {
    auto entry = std::make_unique<TEventItem>();
    entry->NotifyAt = kNow + 10 * kOneMinute + (47.0 / 24.0) * i / count;
    entry->Start = entry->NotifyAt + 15 * kOneMinute;
    entry->Text = MeetingNoticeText(entry->Start, "Room " + std::to_string(i % 40),
                                    "Meeting number " + std::to_string(i), "Agenda: review");
    const std::string key = entry->Text;
    list.Add(key, entry);
  }
}

// Tasks due from two to thirty days ahead, none of their notices due.
void FillTasks(TTaskList& list, int count) {
  for (int i = 0; i < count; ++i) {
    auto entry =
        NewTaskEntry("Task number " + std::to_string(i), kNoDate, DateOf(kNow) + 2 + i % 29, 0);
    const std::string key = entry->Text;
    list.Add(key, entry);
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figures {
  double median_ms = 0;
  double best_ms = 0;
  double opened_per_pass = 0;
  double lines_per_pass = 0;
  size_t sent = 0;
};

Figures Measure(int meetings, int tasks, int passes, bool debug_on) {
  testkit::StepRig rig(kNow);
  rig.log.SetDebugOn(debug_on);
  TNotifyList reminders;
  TTaskList remembered;
  FillReminders(reminders, meetings);
  FillTasks(remembered, tasks);
  TDispatch dispatch(rig.context, reminders, remembered);
  const TaskNoticeSwitches switches{true, true, true, 2};

  std::vector<double> times;
  const long opened_before = bench::FilesOpened();
  size_t first_pass_lines = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    dispatch.HandleNotify(true, rig.Sender());
    dispatch.DispatchTasks(switches, kNow + 1.0, rig.Sender());
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // Later passes may find the log trimmed (above 15,000 lines).
    if (pass == 0) first_pass_lines = rig.log.Lines().size();
  }
  Figures figures;
  figures.median_ms = Median(times);
  figures.best_ms = *std::min_element(times.begin(), times.end());
  figures.opened_per_pass = static_cast<double>(bench::FilesOpened() - opened_before) / passes;
  figures.lines_per_pass = static_cast<double>(first_pass_lines);
  figures.sent = rig.sent.size() + static_cast<size_t>(reminders.Count() != meetings) +
                 static_cast<size_t>(remembered.Count() != tasks);
  return figures;
}

int Run(int meetings, int tasks, int passes) {
  std::printf(
      "pending reminders:       %d\nremembered tasks:        %d\npasses:                  %d\n",
      meetings, tasks, passes);
  int status = 0;
  for (const bool debug_on : {true, false}) {
    const Figures f = Measure(meetings, tasks, passes, debug_on);
    std::printf(
        "log %-3s: %8.2f ms a pass median, %8.2f ms best; %7.1f files opened and %7.1f "
        "log lines a pass\n",
        debug_on ? "on" : "off", f.median_ms, f.best_ms, f.opened_per_pass, f.lines_per_pass);
    if (f.sent != 0) {
      std::fprintf(stderr, "FAILED: a pass with nothing due sent or removed something\n");
      status = 1;
    }
  }
  return status;
}

}  // namespace
}  // namespace velloran

int main(int argc, char** argv) {
  const int meetings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const int tasks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  const int passes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
  return velloran::Run(meetings, tasks, passes);
}
