#include "processor/meetingscan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "notify/notifylist.h"
#include "notify/readablenotice.h"
#include "platform/localstore/localstore.h"
#include "platform/localstore/storetestkit.h"
#include "processor/storeconnection.h"
#include "support/casename.h"
#include "support/fakeclock.h"
#include "support/processorrun.h"

namespace velloran {
namespace {

using testkit::MakeAppointment;
using testkit::PrintTo;
using testkit::ProcessorRun;

// "M1", "M2", ... (appended, not prefixed: GCC 12 at -O3 warns wrongly
// about a literal prefixed to a temporary string).
std::string Numbered(const char* prefix, int i) {
  std::string name = prefix;
  name += std::to_string(i);
  return name;
}

constexpr TDateTime kNow = 46370.0 + 10.0 / 24.0;  // 2026-12-14 10:00

// A series with a pattern only (the store does not expand it): Mondays at
// 11:00 (2026-12-14 is a Monday).
std::shared_ptr<testkit::FakeItem> MondaysAtEleven(const std::string& subject) {
  auto weekly = MakeAppointment(subject, 46300.0 + EncodeTime(11, 0));
  weekly->is_recurring = true;
  weekly->pattern = std::make_shared<TPatternRecord>();
  weekly->pattern->recurrence_type = 1;
  weekly->pattern->day_of_week_mask = 2;
  weekly->pattern->pattern_start_date = 46300.0;
  weekly->pattern->start_time = EncodeTime(11, 0);
  return weekly;
}

class MeetingScan : public ProcessorRun {
 protected:
  std::vector<std::shared_ptr<testkit::FakeItem>>& Calendar() { return store_.Folder(9); }
  const TEventItem* Entry(const std::string& text) {
    const int at = processor_->NotifyList().Find(text);
    return at < 0 ? nullptr : processor_->NotifyList().Object(at);
  }
  const TEventItem* EntryBySubject(const std::string& subject) {
    auto& list = processor_->NotifyList();
    for (int i = 0; i < list.Count(); ++i) {
      if (list.Key(i).find(":" + subject + " ") != std::string::npos) return list.Object(i);
    }
    return nullptr;
  }
  void OnePass() {
    Run([](TOutlookProcessor& p, int) { p.StopProcessor(); });
  }
};

TEST_F(MeetingScan, RangeBoundsAndLeadTimes) {
  clock_.Set(kNow);
  Calendar() = {MakeAppointment("59 ago", kNow - 59 * kOneMinute),
                MakeAppointment("61 ago", kNow - 61 * kOneMinute),
                MakeAppointment("two days", kNow + 2.0, 0),
                MakeAppointment("two days and a minute", kNow + 2.0 + kOneMinute),
                MakeAppointment("soon", kNow + kOneHour, 15)};
  Calendar()[4]->location = "Room 4";
  Calendar()[4]->body = std::string(300, 'b');
  OnePass();
  EXPECT_NE(EntryBySubject("59 ago"), nullptr);
  EXPECT_EQ(EntryBySubject("61 ago"), nullptr);
  ASSERT_NE(EntryBySubject("two days"), nullptr);
  EXPECT_EQ(EntryBySubject("two days and a minute"), nullptr);
  EXPECT_DOUBLE_EQ(EntryBySubject("two days")->NotifyAt, kNow + 2.0) << "lead time 0";

  const std::string text =
      MeetingNoticeText(kNow + kOneHour, "Room 4", "soon", std::string(300, 'b'));
  const TEventItem* soon = Entry(text);
  ASSERT_NE(soon, nullptr);
  EXPECT_EQ(text, LongTimeText(kNow + kOneHour) + "@loc:Room 4:soon " + std::string(200, 'b'));
  EXPECT_DOUBLE_EQ(soon->Start, kNow + kOneHour);
  EXPECT_DOUBLE_EQ(soon->NotifyAt, kNow + kOneHour - 1.0 / 96.0);
  EXPECT_FALSE(soon->Notified);
  const std::string snapshot = testkit::ReadFileBytes(dir_ / "Test-Note.NST");
  EXPECT_NE(snapshot.find(text + "\r\n"), std::string::npos);
}

TEST_F(MeetingScan, RecurringMeetingsTakeTheirNextOccurrence) {
  clock_.Set(kNow);
  auto weekly = MondaysAtEleven("standup");
  auto nth = MakeAppointment("second tuesday", kNow);
  nth->is_recurring = true;
  nth->pattern = std::make_shared<TPatternRecord>();
  nth->pattern->recurrence_type = 3;
  Calendar() = {weekly, nth};
  OnePass();
  const TEventItem* standup = EntryBySubject("standup");
  ASSERT_NE(standup, nullptr);
  EXPECT_DOUBLE_EQ(standup->Start, 46370.0 + EncodeTime(11, 0));
  EXPECT_EQ(EntryBySubject("second tuesday"), nullptr);
  const auto m = Messages();
  EXPECT_THAT(m, ::testing::Contains("No Next Meeting Time"));
  EXPECT_THAT(m, ::testing::Contains("Signal Rec Meeting:" + DateTimeText(standup->Start)));
}

TEST_F(MeetingScan, FourHundredItemsAreCoveredInThreeRuns) {
  clock_.Set(kNow);
  for (int i = 1; i <= 400; ++i) Calendar().push_back(MakeAppointment(Numbered("M", i), kNow + 30));
  std::vector<int32_t> positions;
  Run([&](TOutlookProcessor& p, int n) {
    positions.push_back(p.MeetingPosition());
    clock_.Advance(15 * kOneMinute);
    if (n == 3) p.StopProcessor();
  });
  EXPECT_EQ(positions, (std::vector<int32_t>{151, 301, 1}));
  const auto m = Messages();
  std::vector<std::string> subjects;
  for (const std::string& line : m) {
    if (line.size() > 1 && line[0] == 'M' && std::isdigit(static_cast<unsigned char>(line[1]))) {
      subjects.push_back(line);
    }
  }
  ASSERT_EQ(subjects.size(), 400u);
  EXPECT_EQ(subjects.front(), "M1");
  EXPECT_EQ(subjects.back(), "M400");
  EXPECT_EQ(std::count(m.begin(), m.end(), "Reseting To First Meeting"), 1);
  const auto reset = std::find(m.begin(), m.end(), "Reseting To First Meeting");
  EXPECT_EQ(*(reset - 1), "Signal Non-Rec Meeting:" + DateTimeText(kNow + 30));
}

TEST_F(MeetingScan, ACheapCalendarIsCoveredWholeInEveryRunWithOneItemsReadPerItem) {
  clock_.Set(kNow);
  store_.items_cheap = true;
  for (int i = 1; i <= 400; ++i) Calendar().push_back(MakeAppointment(Numbered("M", i), kNow + 1));
  OnePass();
  EXPECT_EQ(processor_->NotifyList().Count(), 400);
  EXPECT_EQ(processor_->MeetingPosition(), 1);
  // One per visited item, plus a few: the one that finds the end, the
  // counts before and after the loop, the task scan's.
  EXPECT_LE(store_.item_reads, 400 + 10);
}

// A calendar with more meetings in range than the pending list holds: the
// list takes its most, and each run says once how many it left out.
TEST_F(MeetingScan, MeetingsBeyondTheListsMostAreLeftOutAndSaidOnce) {
  clock_.Set(kNow);
  store_.items_cheap = true;
  for (int i = 1; i <= kMaxPendingMeetings + 5; ++i) {
    Calendar().push_back(MakeAppointment(Numbered("M", i), kNow + 1));
  }
  OnePass();
  EXPECT_EQ(processor_->NotifyList().Count(), kMaxPendingMeetings);
  const auto m = Messages();
  EXPECT_EQ(std::count(m.begin(), m.end(),
                       "Pending List Full:5 meetings not added (" +
                           std::to_string(kMaxPendingMeetings) + " pending at most)"),
            1);
}

// Over a cheap calendar, a quiet item is passed over by its revision without
// being read; a changed revision is read again, and an item in the range is
// read by every run. An item is logged when read, except a meeting found
// again just as the pending list holds it.
TEST_F(MeetingScan, QuietItemsArePassedOverWhileTheirRevisionStands) {
  clock_.Set(kNow);
  store_.items_cheap = true;
  Calendar() = {MakeAppointment("Ahead", kNow + 5), MakeAppointment("Past", kNow - 1),
                MakeAppointment("Soon", kNow + kOneHour)};
  for (std::uint64_t i = 0; i < 3; ++i) Calendar()[i]->revision = 11 + i;
  std::vector<int> ahead_fetches;
  std::vector<int> soon_fetches;
  Run([&](TOutlookProcessor& p, int n) {
    ahead_fetches.push_back(Calendar()[0]->fetches);
    soon_fetches.push_back(Calendar()[2]->fetches);
    if (n == 2) {
      Calendar()[0]->start = kNow + 1.5;  // moved into the range
      Calendar()[0]->revision = 21;
    }
    if (n == 4) p.StopProcessor();
    clock_.Advance(15 * kOneMinute);  // a scan at every pass
  });
  EXPECT_EQ(ahead_fetches, (std::vector<int>{1, 1, 2, 3}));
  EXPECT_EQ(soon_fetches, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_NE(EntryBySubject("Ahead"), nullptr);
  const auto m = Messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), "Past"), 1);
  EXPECT_EQ(std::count(m.begin(), m.end(), "Ahead"), 2) << "the first run, then once changed";
  EXPECT_EQ(std::count(m.begin(), m.end(), "Soon"), 1) << "found again as pending: not repeated";
}

// Over a cheap calendar, read whole in every run, the pending list follows
// the calendar at the end of the run that sees a change.
struct FollowCase {
  const char* name;
  std::function<void(testkit::FakeItem&)> change;
  bool notified_before;  // the reminder went out before the change
  bool kept;
  TDateTime start_after;  // the entry's start after the change, when kept
};

class MeetingScanFollows : public MeetingScan, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(MeetingScanFollows, TheCalendarAtTheEndOfAWholeRun) {
  const FollowCase& c = GetParam();
  clock_.Set(kNow);
  store_.items_cheap = true;
  Calendar() = {MakeAppointment("Review", kNow + kOneHour), MakeAppointment("Other", kNow + 0.5)};
  Calendar()[0]->revision = 1;
  Calendar()[1]->revision = 2;
  std::string text;
  Run([&](TOutlookProcessor& p, int n) {
    if (n == 1) {
      ASSERT_EQ(p.NotifyList().Count(), 2);
      text = p.NotifyList().Key(p.NotifyList().Find(EntryBySubject("Review")->Text));
      p.NotifyList().Object(p.NotifyList().Find(text))->Notified = c.notified_before;
      c.change(*Calendar()[0]);
      Calendar()[0]->revision = 3;
    }
    if (n == 2) p.StopProcessor();
    clock_.Advance(15 * kOneMinute);
  });
  const TEventItem* entry = Entry(text);
  EXPECT_EQ(entry != nullptr, c.kept);
  if (entry != nullptr && c.start_after != 0) {
    EXPECT_EQ(entry->Start, c.start_after);
  }
  EXPECT_NE(EntryBySubject("Other"), nullptr) << "an unchanged meeting keeps its entry";
  const auto m = Messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), "Delete Notification"), c.kept ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeetingScanFollows,
    ::testing::Values(
        FollowCase{"Unchanged", [](testkit::FakeItem&) {}, false, true, kNow + kOneHour},
        FollowCase{"MovedToAnotherTime",
                   [](testkit::FakeItem& item) { item.start = kNow + 5 * kOneHour; }, false, false,
                   0},
        FollowCase{"MovedByAWholeDay", [](testkit::FakeItem& item) { item.start += 1.0; }, false,
                   true, kNow + 1.0 + kOneHour},
        FollowCase{"MovedOutOfRange", [](testkit::FakeItem& item) { item.start = kNow + 5; }, false,
                   false, 0},
        FollowCase{"Cancelled", [](testkit::FakeItem& item) { item.cancelled = true; }, false,
                   false, 0},
        FollowCase{"Deleted", [](testkit::FakeItem& item) { item.subject = "Renamed"; }, false,
                   false, 0},
        // A reminder that went out stays until its time is long past, so
        // that the same meeting found again is not reminded twice.
        FollowCase{"DeletedAfterItsReminder",
                   [](testkit::FakeItem& item) { item.subject = "Renamed"; }, true, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A costly calendar read over several runs keeps the four-hour rule: no
// run alone tells what the calendar holds.
TEST_F(MeetingScan, ACalendarReadOverSeveralRunsKeepsTheFourHourRule) {
  clock_.Set(kNow);
  Calendar() = {MakeAppointment("Review", kNow + kOneHour)};
  for (int i = 1; i <= 200; ++i) Calendar().push_back(MakeAppointment(Numbered("M", i), kNow + 1));
  Run([&](TOutlookProcessor& p, int n) {
    if (n == 2) Calendar().erase(Calendar().begin());
    if (n == 4) p.StopProcessor();
    clock_.Advance(15 * kOneMinute);
  });
  EXPECT_NE(EntryBySubject("Review"), nullptr);
}

TEST_F(MeetingScan, AMeetingStillAheadIsKeptUntilASweepOfACostlyCalendarMissesIt) {
  clock_.Set(kNow);
  for (int i = 1; i <= 400; ++i) {
    Calendar().push_back(MakeAppointment(Numbered("M", i), kNow + 1.9));
  }
  std::vector<bool> first_kept;
  Run([&](TOutlookProcessor& p, int n) {
    first_kept.push_back(EntryBySubject("M1") != nullptr);
    if (n == 3) Calendar().erase(Calendar().begin());  // M1 leaves the calendar
    clock_.Advance(5 * kOneHour);
    if (n == 6) p.StopProcessor();
  });
  // Runs 2 and 3 do not reach M1, five hours apart each; the sweep that
  // ends in run 3 found it; the sweep of runs 4 to 6 does not.
  EXPECT_EQ(first_kept, (std::vector<bool>{true, true, true, true, true, false}));
}

// A change the store reports wakes the processor, and a changed calendar is
// scanned in that pass instead of after the 15-minute pacing.
struct StoreChangeCase {
  const char* name;
  unsigned changes;  // 0: the store reports nothing
  bool collected;
};

class MeetingScanOnChange : public MeetingScan,
                            public ::testing::WithParamInterface<StoreChangeCase> {};

TEST_P(MeetingScanOnChange, ScansTheChangedCalendarInTheWokenPass) {
  clock_.Set(kNow);
  Run([this](TOutlookProcessor& p, int n) {
    if (n == 1) {
      Calendar().push_back(MakeAppointment("added", kNow + 1));
      ASSERT_TRUE(store_.watcher) << "the processor watches the store";
      if (GetParam().changes != 0) store_.watcher(GetParam().changes);
    } else {
      p.StopProcessor();
    }
  });
  EXPECT_EQ(EntryBySubject("added") != nullptr, GetParam().collected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, MeetingScanOnChange,
    ::testing::Values(StoreChangeCase{"CalendarChanged", kCalendarChanged, true},
                      StoreChangeCase{"TasksChangedOnly", kTasksChanged, false},
                      StoreChangeCase{"NothingReported", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A pattern whose every read fails, as a broken recurrence does in Outlook.
struct FailingPattern : TPatternRecord {
  int RecurrenceType() override { throw EOleException("The operation failed."); }
};

struct Breakage {
  const char* name;
  std::function<void(testkit::FakeItem&)> apply;
  const char* logged;
};

class MeetingScanWithABrokenItem : public MeetingScan,
                                   public ::testing::WithParamInterface<Breakage> {};

// Whichever step of an item fails, after the item was fetched, the item
// costs its one position: the next item is collected in the same run.
TEST_P(MeetingScanWithABrokenItem, CostsOnePositionAndTheRunGoesOn) {
  clock_.Set(kNow);
  Calendar() = {MakeAppointment("first", kNow + kOneHour), MakeAppointment("broken", kNow),
                MakeAppointment("next", kNow + kOneHour), MakeAppointment("last", kNow + kOneHour)};
  GetParam().apply(*Calendar()[1]);
  std::vector<int32_t> positions;
  Run([&positions](TOutlookProcessor& p, int) {
    positions.push_back(p.MeetingPosition());
    p.StopProcessor();
  });
  const auto m = Messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), std::string("Save Error") + GetParam().logged), 1);
  EXPECT_NE(EntryBySubject("first"), nullptr);
  EXPECT_NE(EntryBySubject("next"), nullptr);
  EXPECT_NE(EntryBySubject("last"), nullptr);
  EXPECT_EQ(std::count(m.begin(), m.end(), "Reseting To First Meeting"), 1)
      << "four items, four positions";
  EXPECT_EQ(positions, std::vector<int32_t>{1});
  EXPECT_EQ(processor_->FailedPasses(), 0) << "a per-item error does not fail the pass";
}

INSTANTIATE_TEST_SUITE_P(Steps, MeetingScanWithABrokenItem,
                         ::testing::Values(Breakage{"EveryMemberFails",
                                                    [](testkit::FakeItem& item) {
                                                      item.fail_with = "The item is gone.";
                                                    },
                                                    "The item is gone."},
                                           Breakage{"NotAnAppointment",
                                                    [](testkit::FakeItem& item) {
                                                      item.kind = testkit::FakeKind::kMail;
                                                    },
                                                    "Unknown name: IsRecurring."},
                                           Breakage{"ItsPatternFails",
                                                    [](testkit::FakeItem& item) {
                                                      item.is_recurring = true;
                                                      item.pattern =
                                                          std::make_shared<FailingPattern>();
                                                    },
                                                    "The operation failed."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeetingScan, AStopInsideTheLoopSkipsTheResetAndThePrune) {
  clock_.Set(kNow);
  {
    TNotifyList old;
    auto entry = std::make_unique<TEventItem>();
    entry->Text = "an old reminder";
    entry->Start = kNow - 1;
    old.Add(entry->Text, entry);
    WriteNotifyFile(dir_ / "NOTIFY.CLD", old);
  }
  for (int i = 1; i <= 10; ++i) Calendar().push_back(MakeAppointment(Numbered("M", i), kNow + 30));
  host_.on_status = [this](const std::string& text) {
    if (text == "Checking for New Appointments...5") Started().StopProcessor();
  };
  Run([](TOutlookProcessor&, int) {});
  const auto m = Messages();
  EXPECT_THAT(m, ::testing::Contains("M5"));
  EXPECT_THAT(m, ::testing::Not(::testing::Contains("M6")));
  EXPECT_THAT(m, ::testing::Not(::testing::Contains("Reseting To First Meeting")));
  EXPECT_THAT(m, ::testing::Not(::testing::Contains("Delete Notification")));
  EXPECT_EQ(processor_->MeetingPosition(), 6);
  TNotifyList saved;
  ReadNotifyFile(dir_ / "NOTIFY.CLD", saved);
  EXPECT_EQ(saved.Find("an old reminder"), 0);
}

TEST_F(MeetingScan, PacedToOneRunEveryQuarterHour) {
  clock_.Set(kNow);
  Calendar() = {MakeAppointment("a", kNow + kOneHour)};
  Run([](TOutlookProcessor& p, int n) {
    if (n == 6) p.StopProcessor();
  });
  const auto m = Messages();
  // Six passes two minutes apart fit inside one quarter hour.
  EXPECT_EQ(std::count(m.begin(), m.end(), "Checking Appt"), 1);
}

// --- over the local store ------------------------------------------------------

TDateTime At(int year, int month, int day, int hour = 0, int minute = 0) {
  return EncodeDate(year, month, day) + EncodeTime(hour, minute);
}

// One meeting scan over calendar files the test writes, as the user's
// calendar program keeps them. Local time is New York's; it is Monday
// 16 March 2026, 08:00 (daylight-saving time began on 8 March; Central
// Europe's begins on 29 March).
class MeetingScanOfAStore : public ::testing::Test {
 protected:
  MeetingScanOfAStore() {
    log_.SetDebugOn(true);
    store_.Connect();
  }

  void Write(const std::string& name, const std::string& components) {
    testkit::WriteFileBytes(paths_.calendar / name, testkit::Calendar(components));
  }

  static std::string Event(const std::string& uid, const std::string& lines) {
    return "BEGIN:VEVENT\nUID:" + uid + "\n" + lines + "\nEND:VEVENT\n";
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const std::string& line : log_.Lines()) out.push_back(line.substr(line.find(": ") + 2));
    return out;
  }

  const TEventItem* Entry(TDateTime start, const std::string& location, const std::string& subject,
                          const std::string& body = "") {
    const int at = list_.Find(MeetingNoticeText(start, location, subject, body));
    return at < 0 ? nullptr : list_.Object(at);
  }

  testkit::ScopedEnv tz_{"TZ", std::string("America/New_York")};
  testkit::TempDir dir_;
  LocalStorePaths paths_ = testkit::StoreIn(dir_);
  testkit::FakeClock clock_{At(2026, 3, 16, 8)};
  testkit::FakeHost host_;
  std::atomic<bool> stop_{false};
  TDebugLog log_{dir_.path(), clock_};
  ProcessorContext context_{host_, clock_, log_, stop_};
  TStoreConnection store_{context_, MakeLocalStoreConnector(paths_)};
  TNotifyList list_;
  TMeetingScan scan_{context_, store_, list_, dir_ / "Test-Note.NST"};
};

// A first file whose series cannot be read, or once could not be expressed
// as a pattern, never hides the meeting of the file after it.
TEST_F(MeetingScanOfAStore, AnUnreadableSeriesDoesNotHideTheNextFilesMeeting) {
  for (const char* first :
       {"DTSTART:20260105T090000\nRRULE:FREQ=SOMETIMES", "DTSTART:garbage\nRRULE:FREQ=DAILY",
        "DTSTART:20260105T090000\nRRULE:FREQ=MONTHLY;BYDAY=2TU,4TU"}) {
    SCOPED_TRACE(first);
    list_.Clear();
    Write("a.ics", Event("a", std::string("SUMMARY:Broken\n") + first));
    Write("b.ics", Event("b", "SUMMARY:Review\nDTSTART;TZID=America/New_York:20260316T110000"));
    clock_.Advance(kOneHour);  // a run every quarter hour at most
    scan_.ScanMeetings();
    EXPECT_NE(Entry(At(2026, 3, 16, 11), "", "Review"), nullptr);
    EXPECT_EQ(scan_.MeetingPosition(), 1) << "two items, two positions";
  }
  const auto m = Messages();
  EXPECT_EQ(std::count_if(m.begin(), m.end(),
                          [](const std::string& line) {
                            return line.rfind("Save Error", 0) == 0 &&
                                   line.find("a.ics") != std::string::npos;
                          }),
            2)
      << "the rule and the start libical cannot read";
}

TEST_F(MeetingScanOfAStore, RecurringMeetingsAreRemindedWhenTheyReallyOccur) {
  const std::string alarm5 =
      "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:r\nTRIGGER:-PT5M\nEND:VALARM";
  // Every second week on Monday and Wednesday, from a Wednesday: this week is one of its weeks.
  Write("fortnight.ics", Event("f",
                               "SUMMARY:Planning\n"
                               "DTSTART;TZID=America/New_York:20260107T100000\n"
                               "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE"));
  // 14:00 in Berlin is 09:00 in New York this week, 08:00 when the series began.
  Write("berlin.ics", Event("b",
                            "SUMMARY:Berlin sync\n"
                            "DTSTART;TZID=Europe/Berlin:20260105T140000\n"
                            "RRULE:FREQ=WEEKLY;BYDAY=MO"));
  Write("cancelled.ics", Event("c",
                               "SUMMARY:Cancelled today\n"
                               "DTSTART;TZID=America/New_York:20260105T120000\n"
                               "RRULE:FREQ=WEEKLY;BYDAY=MO\n"
                               "EXDATE;TZID=America/New_York:20260316T120000"));
  Write("moved.ics", Event("d",
                           "SUMMARY:Standup\nLOCATION:Room 1\n"
                           "DTSTART;TZID=America/New_York:20260302T093000\nRRULE:FREQ=DAILY") +
                         Event("d",
                               "RECURRENCE-ID;TZID=America/New_York:20260316T093000\n"
                               "DTSTART;TZID=America/New_York:20260316T110000\n"
                               "SUMMARY:Standup (moved)\nLOCATION:Room 9\n" +
                                   alarm5));
  Write("third.ics", Event("t",
                           "SUMMARY:Third Tuesday\n"
                           "DTSTART;TZID=America/New_York:20260120T140000\n"
                           "RRULE:FREQ=MONTHLY;BYDAY=3TU"));
  scan_.ScanMeetings();

  const TEventItem* planning = Entry(At(2026, 3, 16, 10), "", "Planning");
  ASSERT_NE(planning, nullptr);
  EXPECT_DOUBLE_EQ(planning->NotifyAt, At(2026, 3, 16, 9, 45));
  EXPECT_NE(Entry(At(2026, 3, 16, 9), "", "Berlin sync"), nullptr);
  const TEventItem* moved = Entry(At(2026, 3, 16, 11), "Room 9", "Standup (moved)");
  ASSERT_NE(moved, nullptr);
  EXPECT_DOUBLE_EQ(moved->NotifyAt, At(2026, 3, 16, 10, 55));
  EXPECT_NE(Entry(At(2026, 3, 17, 14), "", "Third Tuesday"), nullptr);
  EXPECT_EQ(list_.Count(), 4) << "nothing for the cancelled occurrence";

  const auto m = Messages();
  EXPECT_THAT(m, ::testing::Contains("Signal Rec Meeting:" + DateTimeText(At(2026, 3, 16, 9))));
  EXPECT_THAT(m, ::testing::Contains("No Next Meeting Time"));
  EXPECT_THAT(m, ::testing::Not(::testing::Contains(::testing::StartsWith("Save Error"))));
}

// An item found outside the range is not read (nor logged) again until
// its file changes or the time comes when it can enter the range: two days
// before a one-off meeting, never for one in the past, two days before a
// series' next occurrence. A clock set back reads everything again. An item
// in the range is read by every run (its entry seen again), and logged only
// when its entry is new or changed.
TEST_F(MeetingScanOfAStore, AnItemOutOfRangeIsReadAgainOnlyOnceItCanComeIntoIt) {
  Write("later.ics", Event("l", "SUMMARY:Offsite\nDTSTART;TZID=America/New_York:20260320T090000"));
  Write("past.ics", Event("p", "SUMMARY:Retro\nDTSTART;TZID=America/New_York:20260313T090000"));
  Write("soon.ics", Event("s", "SUMMARY:Review\nDTSTART;TZID=America/New_York:20260316T110000"));
  Write("monthly.ics", Event("m",
                             "SUMMARY:Board\nDTSTART;TZID=America/New_York:20260125T100000\n"
                             "RRULE:FREQ=MONTHLY;BYMONTHDAY=25"));
  const std::vector<std::string> subjects = {"Offsite", "Retro", "Review", "Board"};
  const auto run_at = [&](TDateTime now) {
    clock_.Set(now);
    const size_t before = log_.Lines().size();
    scan_.ScanMeetings();
    std::vector<std::string> read;
    const auto m = Messages();
    for (size_t i = before; i < m.size(); ++i) {
      if (std::find(subjects.begin(), subjects.end(), m[i]) != subjects.end()) {
        read.push_back(m[i]);
      }
    }
    return read;
  };
  using Read = std::vector<std::string>;

  const Read all = {"Offsite", "Board", "Retro", "Review"};  // in file name order
  EXPECT_EQ(run_at(At(2026, 3, 16, 8)), all);
  EXPECT_EQ(run_at(At(2026, 3, 16, 8, 15)), Read{}) << "the others cannot be in range";
  const TEventItem* review = Entry(At(2026, 3, 16, 11), "", "Review");
  ASSERT_NE(review, nullptr);
  EXPECT_DOUBLE_EQ(review->LastSeen, At(2026, 3, 16, 8, 15)) << "read, as it is in range";

  Write("past.ics", Event("p", "SUMMARY:Retro\nDTSTART;TZID=America/New_York:20260316T150000"));
  EXPECT_EQ(run_at(At(2026, 3, 16, 8, 30)), Read{"Retro"}) << "a changed file is read";
  EXPECT_NE(Entry(At(2026, 3, 16, 15), "", "Retro"), nullptr);

  // Items in range are read by every run, and once more when they have left it.
  EXPECT_EQ(run_at(At(2026, 3, 18, 8, 59)), (Read{"Retro", "Review"}))
      << "Offsite is still more than two days ahead";
  EXPECT_EQ(run_at(At(2026, 3, 18, 9, 14)), Read{"Offsite"});
  EXPECT_NE(Entry(At(2026, 3, 20, 9), "", "Offsite"), nullptr);
  EXPECT_EQ(run_at(At(2026, 3, 18, 9, 29)), Read{});
  EXPECT_DOUBLE_EQ(Entry(At(2026, 3, 20, 9), "", "Offsite")->LastSeen, At(2026, 3, 18, 9, 29));

  EXPECT_EQ(run_at(At(2026, 3, 23, 9, 59)), Read{"Offsite"}) << "now past";
  EXPECT_EQ(run_at(At(2026, 3, 23, 10, 14)), Read{"Board"}) << "the 25th is two days ahead";
  EXPECT_NE(Entry(At(2026, 3, 25, 10), "", "Board"), nullptr);

  clock_.Set(At(2026, 3, 16, 8));
  scan_.ScanAtOnce();
  EXPECT_EQ(run_at(At(2026, 3, 16, 8)), all) << "the clock went back";
}

// A series in the range keeps its occurrence until an hour after that
// occurrence's start, and then moves on to its next one.
TEST_F(MeetingScanOfAStore, ASeriesInTheRangeMovesOnToItsNextOccurrenceAnHourAfterOne) {
  Write("daily.ics", Event("d",
                           "SUMMARY:Standup\n"
                           "DTSTART;TZID=America/New_York:20260302T093000\nRRULE:FREQ=DAILY"));
  const auto signal_at = [&](TDateTime now) {
    clock_.Set(now);
    const size_t before = log_.Lines().size();
    scan_.ScanMeetings();
    const auto m = Messages();
    const auto signal = std::find_if(
        m.begin() + static_cast<std::ptrdiff_t>(before), m.end(),
        [](const std::string& line) { return line.rfind("Signal Rec Meeting:", 0) == 0; });
    return signal == m.end() ? std::string() : *signal;
  };
  const std::string today = "Signal Rec Meeting:" + DateTimeText(At(2026, 3, 16, 9, 30));
  const std::string tomorrow = "Signal Rec Meeting:" + DateTimeText(At(2026, 3, 17, 9, 30));
  EXPECT_EQ(signal_at(At(2026, 3, 16, 8)), today);
  EXPECT_EQ(signal_at(At(2026, 3, 16, 10, 20)), "") << "found again as pending: not logged";
  ASSERT_EQ(list_.Count(), 1);
  EXPECT_DOUBLE_EQ(list_.Object(0)->Start, At(2026, 3, 16, 9, 30));
  EXPECT_EQ(signal_at(At(2026, 3, 16, 10, 35)), tomorrow);
  EXPECT_DOUBLE_EQ(list_.Object(0)->Start, At(2026, 3, 17, 9, 30));
}

// The snapshot holds the list's texts after the last item, written once a
// run and only when they changed: an unchanged calendar rewrites nothing.
// The readable notices tell what the scan found: subject, location and
// whether the meeting takes whole days, also for an entry read back from
// NOTIFY.CLD (which keeps none of it) once the scan meets its meeting.
TEST_F(MeetingScanOfAStore, EntriesCarryTheMeetingsFactsForTheReadableNotices) {
  Write("allday.ics",
        Event("allday", "DTSTART;VALUE=DATE:20260317\nSUMMARY:Offsite\nLOCATION:Lakeside"));
  Write("series.ics",
        Event("series", "DTSTART;VALUE=DATE:20260310\nRRULE:FREQ=WEEKLY\nSUMMARY:Holiday"));
  Write("timed.ics",
        Event("timed", "DTSTART:20260316T100000\nSUMMARY:Budget review\nLOCATION:Room 4"));
  const TDateTime timed_start = At(2026, 3, 16, 10);
  auto loaded = std::make_unique<TEventItem>();
  loaded->Text = MeetingNoticeText(timed_start, "Room 4", "Budget review", "");
  loaded->Start = timed_start;
  loaded->NotifyAt = timed_start - 15 * kOneMinute;
  const std::string key = loaded->Text;
  list_.Add(key, loaded);
  ASSERT_FALSE(list_.Object(0)->Facts.has_value());

  scan_.ScanMeetings();

  struct Expected {
    TDateTime start;
    const char* location;
    const char* subject;
    const char* readable;
  };
  for (const Expected& e :
       {Expected{At(2026, 3, 17), "Lakeside", "Offsite", "Offsite tomorrow (all day), Lakeside"},
        Expected{At(2026, 3, 17), "", "Holiday", "Holiday tomorrow (all day)"},
        Expected{timed_start, "Room 4", "Budget review", "Budget review 10:00 today, Room 4"}}) {
    const TEventItem* entry = Entry(e.start, e.location, e.subject);
    ASSERT_NE(entry, nullptr) << e.subject;
    ASSERT_TRUE(entry->Facts.has_value()) << e.subject;
    EXPECT_EQ(ReadableMeetingText(*entry->Facts, entry->Start, clock_.Now()), e.readable);
  }
}

TEST_F(MeetingScanOfAStore, TheSnapshotIsWrittenWhenTheListsTextsChange) {
  const std::filesystem::path snapshot = dir_ / "Test-Note.NST";
  const auto lines = [&] {
    const std::string text = testkit::ReadFileBytes(snapshot);
    return std::count(text.begin(), text.end(), '\n');
  };
  Write("a.ics", Event("a", "SUMMARY:Review\nDTSTART;TZID=America/New_York:20260316T110000"));
  Write("b.ics", Event("b", "SUMMARY:Lunch\nDTSTART;TZID=America/New_York:20260316T120000"));
  scan_.ScanMeetings();
  EXPECT_EQ(lines(), 2);

  std::filesystem::remove(snapshot);
  clock_.Advance(kOneHour);
  scan_.ScanMeetings();
  EXPECT_FALSE(std::filesystem::exists(snapshot)) << "the same texts again";

  Write("c.ics", Event("c", "SUMMARY:Call\nDTSTART;TZID=America/New_York:20260316T150000"));
  clock_.Advance(kOneHour);
  scan_.ScanMeetings();
  EXPECT_EQ(lines(), 3);

  // A new run of the program writes it at its first collected item.
  TNotifyList reloaded;
  for (int i = 0; i < list_.Count(); ++i) {
    auto copy = std::make_unique<TEventItem>(*list_.Object(i));
    reloaded.Add(list_.Key(i), copy);
  }
  std::filesystem::remove(snapshot);
  TMeetingScan restarted{context_, store_, reloaded, snapshot};
  restarted.ScanMeetings();
  EXPECT_EQ(lines(), 3);
}

}  // namespace
}  // namespace velloran
