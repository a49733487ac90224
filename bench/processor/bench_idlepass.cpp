// Timed program: the processor's idle cost, in process. A processor over
// the local store with the generated calendar (10,000 files, written for
// the fake clock's day) runs its passes back to back, the wait between two
// passes taken by a fake clock that moves on by the whole time-out (two
// minutes inside the window, 00:00 to 23:59); the diagnostic log is on, as
// the program runs. Every notice goes to a closed port on this machine, so
// a send fails at once.
//
// Reports the CPU time of the processor thread (CLOCK_THREAD_CPUTIME_ID,
// read at each wait): the median pass without a meeting scan, the median
// pass with one (the scan comes every 15 minutes of the fake clock), and
// the CPU seconds of each simulated hour after the first.
//
// Usage: bench_idlepass [files] [hours] [--cold]   (defaults 10000 3)
//   --cold: caches evicted between passes (see MeasuringWaiter)
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "calendargen.h"
#include "platform/localstore/localstore.h"
#include "processor/processor.h"
#include "processor/waiter.h"
#include "support/fakeclock.h"

namespace velloran {
namespace {

double ThreadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Settings as the idle benchmark of the whole program sets them.
class QuietHost final : public ProcessorHost {
 public:
  TSettingsValues Settings() const override {
    TSettingsValues v;
    v.MeetingNotify = v.MorningNotify = v.EveningNotify = true;
    v.TaskNotify = v.TaskPreNotify = v.TaskReminder = true;
    v.EarlyTime = 0.0;
    v.LateTime = EncodeTime(23, 59);
    v.Service = 8;
    v.CustomEmail = "phone@example.org";
    v.FromEmail = "me@example.org";
    v.Server = "127.0.0.1";
    v.Port = 1;
    v.TaskRemindPeriod = 2;
    return v;
  }
  void SetTaskRemindPeriod(int) override {}
  void SetProcessorAlive(bool) override {}
  void SetStatusText(const std::string&) override {}
  void ReportSendFailure(const std::string&) override { ++failures; }
  std::string RecipientAddress() const override { return "phone@example.org"; }
  int failures = 0;
};

// Records the thread's CPU time at the end of each pass, then moves the
// clock on by the whole time-out; stops the processor after `passes` waits.
// With `evict`, the wait first writes over a buffer larger than the
// processor's caches, as two minutes of other work would, and the next pass
// starts with cold caches, as it does in the running program.
class MeasuringWaiter final : public PassWaiter {
 public:
  MeasuringWaiter(testkit::FakeClock& clock, int passes, bool evict)
      : clock_(clock), passes_(passes), evict_(evict ? 64u << 20 : 0u, 0) {}

  void Wait(TNamedEvent&, std::chrono::milliseconds timeout) override {
    pass_ends_ms.push_back(ThreadCpuMs());
    if (static_cast<int>(pass_ends_ms.size()) > passes_ && processor != nullptr) {
      processor->StopProcessor();
    }
    for (size_t at = 0; at < evict_.size(); at += 64) ++evict_[at];
    clock_.Advance(static_cast<double>(timeout.count()) / 86400000.0);
    pass_starts_ms.push_back(ThreadCpuMs());
  }

  TOutlookProcessor* processor = nullptr;
  std::vector<double> pass_ends_ms;
  std::vector<double> pass_starts_ms;

 private:
  testkit::FakeClock& clock_;
  int passes_;
  std::vector<unsigned char> evict_;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Run(int files, int hours, bool evict) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velloran-idle-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const std::filesystem::path root = pattern;
  const bench::CivilDay today = bench::LocalToday();
  bench::WriteCalendar(root / "calendar", files, today);
  std::filesystem::create_directories(root / "tasks");
  std::filesystem::create_directories(root / "inbox");
  std::filesystem::create_directories(root / "state");
  std::filesystem::create_directories(root / "events");
  // The store lists a folder changed a moment ago again until it settles.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  testkit::FakeClock clock(EncodeDate(today.year, today.month, today.day) + EncodeTime(0, 30));
  const int passes_per_hour = 30;
  MeasuringWaiter waiter(clock, passes_per_hour * (hours + 1), evict);
  QuietHost host;
  ProcessorOptions options;
  options.state_folder = root / "state";
  options.event_folder = root / "events";
  LocalStorePaths paths;
  paths.calendar = root / "calendar";
  paths.tasks = root / "tasks";
  paths.inbox = root / "inbox";
  options.connector = MakeLocalStoreConnector(paths);
  options.waiter = &waiter;
  options.load_pause = std::chrono::milliseconds(0);
  options.debug_on = true;
  {
    TOutlookProcessor processor(host, clock, options);
    waiter.processor = &processor;
    processor.Start();
    processor.WaitForEnd();
  }

  // Pass n is the time between wait n-1 and wait n; the first pass (the
  // cold one) is left out.
  std::vector<double> pass_ms;
  for (size_t n = 1; n < waiter.pass_ends_ms.size(); ++n) {
    pass_ms.push_back(waiter.pass_ends_ms[n] - waiter.pass_starts_ms[n - 1]);
  }
  // One pass in eight holds the meeting scan, which costs several passes.
  const double typical = Median(pass_ms);
  std::vector<double> plain;
  std::vector<double> scanned;
  std::vector<double> hourly(static_cast<size_t>(hours), 0.0);
  for (size_t n = 0; n < pass_ms.size(); ++n) {
    (pass_ms[n] > 2 * typical ? scanned : plain).push_back(pass_ms[n]);
    const size_t hour = n / passes_per_hour;
    if (hour >= 1 && hour <= static_cast<size_t>(hours)) hourly[hour - 1] += pass_ms[n];
  }
  std::printf("files %d, %zu passes measured%s, %d failed sends\n", files, pass_ms.size(),
              evict ? " (caches cold at each pass)" : "", host.failures);
  std::printf("pass without a scan: median %.3f ms (%zu passes)\n", Median(plain), plain.size());
  std::printf("pass with a scan:    median %.3f ms (%zu passes)\n", Median(scanned),
              scanned.size());
  for (int h = 0; h < hours; ++h) {
    std::printf("hour %d: %.4f CPU-s\n", h + 1, hourly[static_cast<size_t>(h)] / 1000.0);
  }
  std::filesystem::remove_all(root);
  return 0;
}

}  // namespace
}  // namespace velloran

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto cold = std::find(args.begin(), args.end(), "--cold");
  const bool evict = cold != args.end();
  if (evict) args.erase(cold);
  const int files = args.size() > 0 ? std::atoi(args[0].c_str()) : 10000;
  const int hours = args.size() > 1 ? std::atoi(args[1].c_str()) : 3;
  if (files <= 0 || hours <= 0 || args.size() > 2) {
    std::fprintf(stderr, "usage: bench_idlepass [files] [hours] [--cold]\n");
    return 2;
  }
  return velloran::Run(files, hours, evict);
}
