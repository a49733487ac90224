// The meeting scan: keeps the pending list filled with the calendar's
// meetings from one hour ago to two days ahead, paced to one run every 15
// minutes and at most 150 items a run.
#include "notify/notifylist.h"
#include "processor/processor.h"
#include "processor/recurrence.h"

namespace velloran {
namespace {

constexpr int kMeetingsPerRun = 150;
constexpr TDateTime kMeetingScanPeriod = 1.0 / 96.0;

}  // namespace

int TOutlookProcessor::CalendarCount() { return CalendarFolder->Items()->Count(); }

void TOutlookProcessor::ScanMeetings() {
  if (clock_.Now() < NextMeetingScan) return;
  NextMeetingScan = clock_.Now() + kMeetingScanPeriod;
  const TDateTime reference = clock_.Now();
  int taken = 0;
  if (MeetingIndex == 0) MeetingIndex = 1;

  OpenCalendar();
  host_.SetStatusText("Checking for New Appointments...");
  WriteLog("Scanning Meeting Folder, Count:" + std::to_string(CalendarCount()));
  WriteLog("Checking Appt");

  while (CalendarCount() >= MeetingIndex && taken < kMeetingsPerRun) {
    if (terminated_.load()) return;
    try {
      host_.SetStatusText("Checking for New Appointments..." + std::to_string(MeetingIndex));
      std::shared_ptr<OutlookItem> item = CalendarFolder->Items()->Item(MeetingIndex);
      ++MeetingIndex;
      ++taken;
      if (item != nullptr) CollectMeeting(*item, reference);
    } catch (const std::exception& e) {
      WriteLog(std::string("Save Error") + e.what());
      ++MeetingIndex;
      ++taken;
    }
  }

  if (CalendarCount() < MeetingIndex) {
    WriteLog("Reseting To First Meeting");
    MeetingIndex = 1;
  }
  PruneNotifications(*notify_list_, clock_.Now(), [this](const std::string& m) { WriteLog(m); });
}

void TOutlookProcessor::CollectMeeting(OutlookItem& item, TDateTime reference) {
  const auto write_log = [this](const std::string& m) { WriteLog(m); };
  WriteLog(item.Subject());
  TDateTime start = 0;
  if (item.IsRecurring()) {
    std::shared_ptr<RecurrencePattern> pattern = item.GetRecurrencePattern();
    start = NextOccurrence(*pattern, reference, write_log);
    WriteLog("Signal Rec Meeting:" + DateTimeText(start));
  } else {
    start = item.Start();
    WriteLog("Signal Non-Rec Meeting:" + DateTimeText(start));
  }
  if (start == 0) {
    WriteLog("No Next Meeting Time");
    return;
  }
  const TDateTime now = clock_.Now();
  if (start < now - kOneHour || start > now + 2.0) return;

  auto entry = std::make_unique<TEventItem>();
  entry->Text = MeetingNoticeText(start, item.Location(), item.Subject(), item.Body());
  entry->Start = start;
  entry->NotifyAt = start - item.ReminderMinutesBeforeStart() * kOneMinute;
  entry->Notified = false;
  entry->LastSeen = now;
  AddOrRefreshNotification(*notify_list_, std::move(entry), now, write_log);
  try {
    WriteNoteSnapshot(options_.state_folder / kNoteSnapshotName, *notify_list_);
  } catch (const std::exception& e) {
    WriteLog(std::string("Save Error") + e.what());
  }
}

}  // namespace velloran
