#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "notify/notifylist.h"
#include "support/processorrun.h"

namespace velloran {
namespace {

using testkit::MakeAppointment;
using testkit::ProcessorRun;

// "M1", "M2", ... (appended, not prefixed: GCC 12 at -O3 warns wrongly
// about a literal prefixed to a temporary string).
std::string Numbered(const char* prefix, int i) {
  std::string name = prefix;
  name += std::to_string(i);
  return name;
}

constexpr TDateTime kNow = 46370.0 + 10.0 / 24.0;  // 2026-12-14 10:00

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
  auto weekly = MakeAppointment("standup", 46300.0 + EncodeTime(11, 0));
  weekly->is_recurring = true;
  weekly->pattern = std::make_shared<TPatternRecord>();
  weekly->pattern->recurrence_type = 1;
  weekly->pattern->day_of_week_mask = 2;  // Mondays; 2026-12-14 is a Monday
  weekly->pattern->pattern_start_date = 46300.0;
  weekly->pattern->start_time = EncodeTime(11, 0);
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

TEST_F(MeetingScan, AFailingItemCostsAnExtraPositionAndTheRunGoesOn) {
  clock_.Set(kNow);
  Calendar() = {MakeAppointment("first", kNow + kOneHour), MakeAppointment("broken", kNow),
                MakeAppointment("skipped", kNow + kOneHour),
                MakeAppointment("last", kNow + kOneHour)};
  Calendar()[1]->kind = testkit::FakeKind::kMail;  // Start raises the automation error
  Run([](TOutlookProcessor& p, int) { p.StopProcessor(); });
  const auto m = Messages();
  EXPECT_THAT(m, ::testing::Contains("Save ErrorUnknown name: IsRecurring."));
  EXPECT_NE(EntryBySubject("first"), nullptr);
  EXPECT_EQ(EntryBySubject("skipped"), nullptr);
  EXPECT_NE(EntryBySubject("last"), nullptr);
  EXPECT_EQ(processor_->FailedPasses(), 0) << "a per-item error does not fail the pass";
}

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

}  // namespace
}  // namespace velloran
