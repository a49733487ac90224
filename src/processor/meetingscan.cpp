#include "processor/meetingscan.h"

#include "processor/recurrence.h"

namespace velloran {
namespace {

constexpr int kMeetingsPerRun = 150;
constexpr TDateTime kMeetingScanPeriod = 1.0 / 96.0;

}  // namespace

TMeetingScan::TMeetingScan(const ProcessorContext& context, TStoreConnection& store,
                           TNotifyList& list, std::filesystem::path snapshot_file)
    : context_(context),
      store_(store),
      list_(list),
      snapshot_file_(std::move(snapshot_file)),
      NextMeetingScan(context.clock.Now()) {}

int TMeetingScan::CalendarCount() { return store_.CalendarFolder()->Items()->Count(); }

void TMeetingScan::ScanMeetings() {
  const Clock& clock = context_.clock;
  if (clock.Now() < NextMeetingScan) return;
  NextMeetingScan = clock.Now() + kMeetingScanPeriod;
  const TDateTime reference = clock.Now();
  int taken = 0;
  if (MeetingIndex == 0) MeetingIndex = 1;

  store_.OpenCalendar();
  context_.host.SetStatusText("Checking for New Appointments...");
  context_.WriteLog("Scanning Meeting Folder, Count:" + std::to_string(CalendarCount()));
  context_.WriteLog("Checking Appt");

  while (CalendarCount() >= MeetingIndex && taken < kMeetingsPerRun) {
    if (context_.StopRequested()) return;
    try {
      context_.host.SetStatusText("Checking for New Appointments..." +
                                  std::to_string(MeetingIndex));
      std::shared_ptr<OutlookItem> item = store_.CalendarFolder()->Items()->Item(MeetingIndex);
      ++MeetingIndex;
      ++taken;
      if (item != nullptr) CollectMeeting(*item, reference);
    } catch (const std::exception& e) {
      context_.WriteLog(std::string("Save Error") + e.what());
      ++MeetingIndex;
      ++taken;
    }
  }

  if (CalendarCount() < MeetingIndex) {
    context_.WriteLog("Reseting To First Meeting");
    MeetingIndex = 1;
  }
  PruneNotifications(list_, clock.Now(), [this](const std::string& m) { context_.WriteLog(m); });
}

void TMeetingScan::CollectMeeting(OutlookItem& item, TDateTime reference) {
  const auto write_log = [this](const std::string& m) { context_.WriteLog(m); };
  write_log(item.Subject());
  TDateTime start = 0;
  if (item.IsRecurring()) {
    std::shared_ptr<RecurrencePattern> pattern = item.GetRecurrencePattern();
    start = NextOccurrence(*pattern, reference, write_log);
    write_log("Signal Rec Meeting:" + DateTimeText(start));
  } else {
    start = item.Start();
    write_log("Signal Non-Rec Meeting:" + DateTimeText(start));
  }
  if (start == 0) {
    write_log("No Next Meeting Time");
    return;
  }
  const TDateTime now = context_.clock.Now();
  if (start < now - kOneHour || start > now + 2.0) return;

  auto entry = std::make_unique<TEventItem>();
  entry->Text = MeetingNoticeText(start, item.Location(), item.Subject(), item.Body());
  entry->Start = start;
  entry->NotifyAt = start - item.ReminderMinutesBeforeStart() * kOneMinute;
  entry->Notified = false;
  entry->LastSeen = now;
  AddOrRefreshNotification(list_, std::move(entry), now, write_log);
  try {
    WriteNoteSnapshot(snapshot_file_, list_);
  } catch (const std::exception& e) {
    write_log(std::string("Save Error") + e.what());
  }
}

}  // namespace velloran
