/*
 * Runs the processor end to end against fakes for the clock, the host, the store and the waiter,
 * and checks its log lines, status texts, state files and counters. Most tests go through the
 * ProcessorRun fixture, whose Run takes a callback that is called at each wait with the processor
 * and the number of that wait. A callback that calls StopProcessor ends the run at that wait, and
 * tests steer the clock, the store or the wake events from inside it. Cases that need their own
 * folder or options build the fakes and ProcessorOptions themselves, and PassTimeout is tested as
 * a plain static function.
 */
#include "processor/processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/processorrun.h"

namespace velloran {
namespace {

using ::testing::Contains;
using testkit::FakeClock;
using testkit::FakeHost;
using testkit::FakeOutlook;
using testkit::ProcessorRun;
using testkit::ScriptedWaiter;
using testkit::TempDir;

TEST_F(ProcessorRun, OnePassInOrderThenAnOrderlyStop) {
  Run([](TOutlookProcessor& p, int) { p.StopProcessor(); });
  const std::vector<std::string> m = Messages();
  // The log lines of loading and one pass, spelled as the processor writes them.
  const std::vector<std::string> expected_start = {"COI",
                                                   "Execute Start",
                                                   "Loading From Disk",
                                                   "Start Loop",
                                                   "ProcessCheckes",
                                                   "Getting Calendar",
                                                   "Got Calendar",
                                                   "Scanning Meeting Folder, Count:0",
                                                   "Checking Appt",
                                                   "Reseting To First Meeting",
                                                   "Getting Task Folder",
                                                   "Got Task Folder",
                                                   "ProcessCheckes-End"};
  ASSERT_GE(m.size(), expected_start.size());
  EXPECT_EQ(std::vector<std::string>(m.begin(), m.begin() + expected_start.size()), expected_start);
  // The stop comes during the first wait, so the log ends with Sleep, Wake, Shutting Down and
  // Completed, and no second wait is started.
  EXPECT_EQ(m[m.size() - 4].rfind("Sleep:", 0), 0u);
  EXPECT_EQ(m[m.size() - 3].rfind("Wake:", 0), 0u);
  EXPECT_EQ(m[m.size() - 2], "Shutting Down");
  EXPECT_EQ(m.back(), "Completed");
  EXPECT_EQ(waiter_.Timeouts().size(), 1u) << "a stop during the wait ends the run without another";
  EXPECT_FALSE(host_.Alive());
  // DEBUG.LOG lines end in CR LF, and all three state files are on disk after the run.
  const std::string saved = testkit::ReadFileBytes(dir_ / "DEBUG.LOG");
  EXPECT_NE(saved.find("Completed\r\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "NOTIFY.CLD"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "TASK.CLD"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "EMAIL.CLD"));
}

// NOTIFY.CLD holds no time a scan last saw an entry: scans that find the
// same meetings again leave the file as it is, and a new meeting is saved
// at the pass that found it.
TEST_F(ProcessorRun, ScansThatOnlyFindTheSameMeetingsAgainWriteNoPendingList) {
  const TDateTime start = clock_.Now();
  store_.Folder(9) = {testkit::MakeAppointment("First", start + 1)};
  const std::filesystem::path file = dir_ / "NOTIFY.CLD";
  std::vector<std::filesystem::file_time_type> written;
  std::vector<int> entries;
  Run([&](TOutlookProcessor& p, int n) {
    written.push_back(std::filesystem::last_write_time(file));
    // The entry count is the file size less the four header bytes, divided by the record size; a
    // file of 4 + kNotifyRecordSize bytes counts 1.
    entries.push_back(static_cast<int>((std::filesystem::file_size(file) - 4) / kNotifyRecordSize));
    // The second meeting is added at the third wait, so the fourth pass is the first to save two
    // entries, and only that save moves the file time.
    if (n == 3) store_.Folder(9).push_back(testkit::MakeAppointment("Second", start + 1.1));
    if (n == 4) p.StopProcessor();
    // A scan at every pass; the file's time moves on with every write.
    clock_.Advance(20 * kOneMinute);
    // The pause lets the fourth write show a later modification time than the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  EXPECT_EQ(entries, (std::vector<int>{1, 1, 1, 2}));
  // Passes two and three found only First again and left the file time as the first pass wrote it.
  EXPECT_EQ(written[1], written[0]);
  EXPECT_EQ(written[2], written[0]);
  EXPECT_NE(written[3], written[2]);
}

TEST_F(ProcessorRun, WindowTestIsStrictAtBothEnds) {
  // Each case gives a time of day and whether the window check runs: 7:00:00 and 19:00:00 are out
  // and 7:00:01 is in, so both bounds are excluded.
  struct Case {
    TimeParts at;
    bool in_window;
  } cases[] = {{{7, 0, 0}, false}, {{7, 0, 1}, true}, {{12, 0, 0}, true}, {{19, 0, 0}, false}};
  for (const Case& c : cases) {
    // The trace prints the time as hhmmss, so 7:00:01 shows as 70001.
    SCOPED_TRACE(c.at.hour * 10000 + c.at.minute * 100 + c.at.second);
    // Each case builds its own folder, clock, waiter, host, store and processor, so no state file
    // or status carries over between cases.
    TempDir dir;
    FakeClock clock(EncodeDate(2026, 12, 14) + EncodeTime(c.at.hour, c.at.minute, c.at.second));
    ScriptedWaiter waiter(clock);
    FakeHost host;
    FakeOutlook store;
    ProcessorOptions options{
        dir.path(), store.Connector(), {}, &waiter, std::chrono::milliseconds(0)};
    TOutlookProcessor processor(host, clock, options);
    // Stopping at the first wait gives exactly one pass per case.
    waiter.on_wait = [&processor](int) { processor.StopProcessor(); };
    processor.Start();
    processor.WaitForEnd();
    const auto status = host.StatusTexts();
    const bool checked = std::find(status.begin(), status.end(),
                                   "Checking for current notifications.") != status.end();
    EXPECT_EQ(checked, c.in_window);
    // Idle is shown whether or not the time was in the window.
    EXPECT_THAT(status, Contains("Processor Idle."));
  }
}

TEST_F(ProcessorRun, AWindowThatEndsBeforeItStartsNeverOpens) {
  TSettingsValues s = testkit::WindowSettings();
  s.EarlyTime = EncodeTime(22, 0);
  s.LateTime = EncodeTime(6, 0);
  host_.SetSettings(s);
  clock_.Set(EncodeDate(2026, 12, 14) + EncodeTime(23, 0));
  // Four passes at 23:00 with an early time after the late time: every pass shows idle and none
  // checks notifications.
  Run([](TOutlookProcessor& p, int n) {
    if (n == 4) p.StopProcessor();
  });
  EXPECT_EQ(CountStatus("Checking for current notifications."), 0);
  EXPECT_EQ(CountStatus("Processor Idle."), 4);
}

TEST(PassTimeout, TwoMinutesFromFourBeforeTheWindowUntilItCloses) {
  const TDateTime early = EncodeTime(7, 0);
  const TDateTime late = 45000.0 + EncodeTime(19, 0);  // a date part changes nothing
  // Five minutes outside, two from 6:56:00, four minutes before the 7:00 start, through 19:00:00
  // inclusive: 6:55:59 gives 5, 6:56:00 gives 2 and 19:00:01 gives 5.
  struct Case {
    int h, m, s;
    int minutes;
  } cases[] = {{0, 0, 0, 5},  {6, 55, 59, 5}, {6, 56, 0, 2}, {7, 0, 0, 2},
               {12, 0, 0, 2}, {19, 0, 0, 2},  {19, 0, 1, 5}, {23, 59, 59, 5}};
  for (const Case& c : cases) {
    // The now value has a different date part from late, so only the time of day can decide.
    EXPECT_EQ(TOutlookProcessor::PassTimeout(46000.0 + EncodeTime(c.h, c.m, c.s), early, late),
              std::chrono::minutes(c.minutes))
        << c.h << ":" << c.m << ":" << c.s;
  }
}

TEST_F(ProcessorRun, ATestRequestedDuringTheWaitGoesOutInTheSameWakeUp) {
  Run([](TOutlookProcessor& p, int n) {
    // Two requests during the first wait: only the second goes out, right after the wake and
    // before any pass work.
    if (n == 1) p.RequestTest("first@example.net", "old", "body");
    if (n == 1) p.RequestTest("5551234567@example.net", "Velloran Test message", "body");
    if (n == 2) p.StopProcessor();
  });
  const std::vector<std::string> m = Messages();
  const auto wake = std::find_if(m.begin(), m.end(),
                                 [](const std::string& s) { return s.rfind("Wake:", 0) == 0; });
  ASSERT_NE(wake, m.end());
  ASSERT_LT(wake + 2, m.end());
  EXPECT_EQ(*(wake + 1), "Sending Test");
  EXPECT_EQ(*(wake + 2), "SendNewemail to 5551234567@example.net");
  EXPECT_EQ(std::count(m.begin(), m.end(), "Sending Test"), 1) << "one test for two requests";
  EXPECT_THAT(host_.StatusTexts(), Contains("Velloran Test message"));
  // The fake send fails, and the host sees that failure once.
  EXPECT_EQ(host_.SendFailures().size(), 1u) << "the failed send is shown once";
}

// The sources kept on servers: refreshed at once at the first pass and when
// another process wakes the processor through its FIFO; otherwise when the
// store finds it due. Their notices reach the log and the status line.
TEST_F(ProcessorRun, ServerSourcesAreRefreshedAtOnceAtTheStartAndWhenWokenThroughTheFifo) {
  // Said in the log whether debugging is on or not.
  const std::filesystem::path run_folder = dir_ / "run";
  std::filesystem::create_directories(run_folder);
  // The same text is the store's refresh notice and its standing sources problem, which the idle
  // status appends.
  store_.refresh_notices = {"Calendar server unreachable: cal.example.org:443 (timed out)"};
  store_.sources_problem = "Calendar server unreachable: cal.example.org:443 (timed out)";
  ProcessorOptions options;
  options.state_folder = dir_.path();
  options.connector = store_.Connector();
  options.waiter = &waiter_;
  options.event_folder = run_folder;
  // Wait 1 sets the processor's own wake event, wait 2 signals the named event through the FIFO in
  // run_folder, and wait 3 stops.
  waiter_.on_wait = [&](int n) {
    TOutlookProcessor& p = Started();
    if (n == 1) {
      p.WakeEvent().Set();  // the processor's own wake-up
    } else if (n == 2) {
      ASSERT_TRUE(SignalNamedEvent(kWakeEventName, run_folder));
      // Polls up to 500 times 10 ms, five seconds in all, for the FIFO signal to set the wake
      // event; if it never does, the third refresh is not immediate and the refreshes check fails.
      for (int i = 0; i < 500 && !p.WakeEvent().IsSet(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else {
      p.StopProcessor();
    }
  };
  options.debug_on = false;
  Start(options);
  Started().WaitForEnd();
  // One refresh per pass: at once at the first, only when due after the processor's own wake, and
  // at once again after the FIFO wake.
  EXPECT_EQ(store_.refreshes, (std::vector<bool>{true, false, true}));
  EXPECT_THAT(Messages(), Contains("Calendar server unreachable: cal.example.org:443 (timed out)"));
  EXPECT_THAT(host_.StatusTexts(),
              Contains("Calendar server unreachable: cal.example.org:443 (timed out)"));
  // While it lasts, the idle status says it too.
  EXPECT_THAT(
      host_.StatusTexts(),
      Contains("Processor Idle. Calendar server unreachable: cal.example.org:443 (timed out)"));
}

// A change the inbox's server tells of (IDLE) wakes the processor: that
// pass syncs the sources at once and the urgent-mail watch reads the inbox,
// though its pacing had it wait.
TEST_F(ProcessorRun, AChangedInboxIsSyncedAndReadInTheSamePass) {
  host_.SetSettings(testkit::WindowSettings());
  Run([this](TOutlookProcessor& p, int n) {
    if (n == 1) {
      // The fake store reports an inbox change during the first wait, so the second pass refreshes
      // at once and reads the inbox though its pacing would have skipped it.
      store_.watcher(kInboxChanged);
    } else {
      p.StopProcessor();
    }
  });
  EXPECT_EQ(store_.refreshes, (std::vector<bool>{true, true}));
  const std::vector<std::string> m = Messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), "Getting Inbox"), 2) << "each pass read the inbox";
}

// Each failure moves the clock past the scan's pacing so the next pass
// reads the store again at once.
class FailingStore : public ProcessorRun {
 protected:
  // Each time the failure text is shown, the clock moves 16 minutes, past the scan's pacing, so
  // the next pass reads the store and meets the next scripted failure.
  void SetUp() override {
    host_.on_status = [this](const std::string& text) {
      if (text == "store gone") clock_.Advance(16 * kOneMinute);
    };
  }
  // Each failure is logged as Error followed by its text, with no space between.
  int Errors() const {
    const auto m = Messages();
    return static_cast<int>(std::count(m.begin(), m.end(), "Errorstore gone"));
  }
};

TEST_F(FailingStore, ElevenAutomationFailuresInARowEndTheRun) {
  // The eleventh failure in a row ends the run before any pass reaches its wait.
  store_.FailItems(11, "store gone");
  Run([](TOutlookProcessor& p, int) { p.StopProcessor(); });
  EXPECT_EQ(waiter_.Timeouts().size(), 0u) << "no pass completed";
  EXPECT_EQ(Errors(), 11);
  EXPECT_EQ(Messages().back(), "Completed");
  EXPECT_FALSE(host_.Alive());
  EXPECT_EQ(store_.quits, 10) << "each failure but the last drops the connection";
}

TEST_F(FailingStore, TenFailuresDoNotAndAGoodPassResetsTheCount) {
  // Ten failures, then a good pass reaches wait 1; there ten more failures are scripted and the
  // clock is moved past the pacing, and a second good pass reaches wait 2.
  store_.FailItems(10, "store gone");
  Run([this](TOutlookProcessor& p, int n) {
    if (n == 1) {
      clock_.Advance(16 * kOneMinute);
      store_.FailItems(10, "store gone");
    }
    if (n == 2) p.StopProcessor();
  });
  EXPECT_EQ(waiter_.Timeouts().size(), 2u);
  EXPECT_EQ(Errors(), 20);
  EXPECT_EQ(processor_->FailedPasses(), 0);
  // Twenty-one connects: the first, plus one after each of the twenty failures.
  EXPECT_EQ(store_.connects, 21) << "each failure reconnects at the next use";
}

TEST_F(ProcessorRun, OtherErrorsAreLoggedWithoutCounting) {
  TSettingsValues s = testkit::WindowSettings();
  host_.SetSettings(s);
  // A state folder that is a file makes every save fail; that is reported
  // in the status line and the passes go on.
  const std::filesystem::path blocked = dir_ / "blocked";
  testkit::WriteFileBytes(blocked, "");
  // blocked is a plain file used as the state folder, so every load and save under it fails.
  ProcessorOptions options{blocked, store_.Connector(), {}, &waiter_, std::chrono::milliseconds(0)};
  waiter_.on_wait = [this](int n) {
    if (n == 3) Started().StopProcessor();
  };
  Start(options);
  processor_->WaitForEnd();
  // Three passes reached their waits, so the save failures did not count toward the run-ending
  // limit.
  EXPECT_EQ(waiter_.Timeouts().size(), 3u);
  bool reported = false;
  for (const std::string& s : host_.StatusTexts())
    reported |= s.find("NOTIFY.CLD") != std::string::npos;
  EXPECT_TRUE(reported);
}

// An error that escapes a loader ends the run before any pass and without
// the shutdown's saves, so the files on disk stay as they were; the log
// line that says so is saved all the same.
TEST_F(ProcessorRun, AFailedLoadEndsTheRunAndItsLogLineReachesTheFile) {
  const std::string damaged = "\x15\x00";  // a header cut short
  testkit::WriteFileBytes(dir_ / "NOTIFY.CLD", damaged);
  // The host throws on the status that reports NOTIFY.CLD, so the error escapes the loader instead
  // of being only reported.
  host_.on_status = [](const std::string& text) {
    if (text.find("NOTIFY.CLD") != std::string::npos) throw std::runtime_error("host gone");
  };
  Run([](TOutlookProcessor& p, int) { p.StopProcessor(); });
  EXPECT_EQ(waiter_.Timeouts().size(), 0u) << "no pass ran";
  EXPECT_FALSE(host_.Alive());
  EXPECT_EQ(Messages().back(), "Failed Load");
  const std::string saved = testkit::ReadFileBytes(dir_ / "DEBUG.LOG");
  EXPECT_NE(saved.find("Failed Load\r\n"), std::string::npos);
  // NOTIFY.CLD is neither saved over nor moved aside.
  EXPECT_EQ(testkit::ReadFileBytes(dir_ / "NOTIFY.CLD"), damaged) << "left as it was";
}

TEST_F(ProcessorRun, WithLoggingOffTheEndOfRunStillSavesTheDirectLines) {
  // With debug_on false, the lines written directly at the start still reach DEBUG.LOG in their
  // order.
  Run([](TOutlookProcessor& p, int) { p.StopProcessor(); }, /*debug_on=*/false);
  const std::string saved = testkit::ReadFileBytes(dir_ / "DEBUG.LOG");
  EXPECT_NE(saved.find("Execute Start\r\nLoading From Disk\r\n"), std::string::npos);
}

TEST_F(ProcessorRun, AStateFolderOthersMayWriteInIsNeitherReadNorWritten) {
  testkit::WriteFileBytes(dir_ / "NOTIFY.CLD", "planted by someone else");
  // perms::all makes the folder writable by group and others, and the run must refuse it before
  // reading or writing anything there.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  Run([](TOutlookProcessor& p, int) { p.StopProcessor(); });
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(waiter_.Timeouts().size(), 0u) << "no pass ran";
  EXPECT_FALSE(host_.Alive());
  ASSERT_FALSE(host_.StatusTexts().empty());
  // The refusal is the last status, and no DEBUG.LOG is written.
  EXPECT_NE(host_.StatusTexts().back().find("can be written by other users"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "DEBUG.LOG"));
  EXPECT_EQ(testkit::ReadFileBytes(dir_ / "NOTIFY.CLD"), "planted by someone else");
}

TEST_F(ProcessorRun, TemporariesOfSavesKilledPartWayAreRemovedAtTheStart) {
  // Leftovers named with a dot, the file name, six characters and .tmp, for a state file and for
  // the log alike, are removed at the start while the real NOTIFY.CLD is still written.
  testkit::WriteFileBytes(dir_ / ".NOTIFY.CLD.x1Y2z3.tmp", "half a save");
  testkit::WriteFileBytes(dir_ / ".DEBUG.LOG.Q9w8E7.tmp", "half a log");
  Run([](TOutlookProcessor& p, int) { p.StopProcessor(); });
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".NOTIFY.CLD.x1Y2z3.tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".DEBUG.LOG.Q9w8E7.tmp"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "NOTIFY.CLD"));
}

}  // namespace
}  // namespace velloran
