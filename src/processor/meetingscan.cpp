#include "processor/meetingscan.h"

#include <algorithm>

#include "processor/recurrence.h"

namespace velloran {
namespace {

constexpr int kMeetingsPerRun = 150;
constexpr TDateTime kMeetingScanPeriod = 1.0 / 96.0;
// Entries unseen for this long are pruned (see PruneNotifications).
constexpr TDateTime kPruneAge = 4.0 / 24.0;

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

  // A costly source is spared by covering its items over several runs; a
  // local one is read whole in every run.
  const bool whole_calendar = store_.CalendarFolder()->ItemsAreCheap();
  if (MeetingIndex == 1) sweep_start_ = reference;
  for (;;) {
    // The collection is fetched once per item, its count read afresh.
    std::shared_ptr<OutlookItems> items = store_.CalendarFolder()->Items();
    if (items->Count() < MeetingIndex || (!whole_calendar && taken >= kMeetingsPerRun)) break;
    if (context_.StopRequested()) {
      WriteSnapshotIfDue();
      return;
    }
    // An item costs one position whether it is read or fails, and whichever
    // step fails: a failing item never skips the one after it.
    const int32_t position = MeetingIndex++;
    ++taken;
    try {
      context_.host.SetStatusText("Checking for New Appointments..." + std::to_string(position));
      std::shared_ptr<OutlookItem> item = items->Item(position);
      if (item != nullptr) CollectMeeting(*item, reference);
    } catch (const std::exception& e) {
      context_.WriteLog(std::string("Save Error") + e.what());
    }
  }
  WriteSnapshotIfDue();

  if (CalendarCount() < MeetingIndex) {
    context_.WriteLog("Reseting To First Meeting");
    MeetingIndex = 1;
    last_full_sweep_start_ = sweep_start_;
  }
  PruneUnseen();
}

void TMeetingScan::PruneUnseen() {
  // An entry goes when no run has seen it for four hours and the last
  // complete sweep of the calendar did not find it either: a meeting that
  // is still ahead is found by every sweep, however many runs one takes.
  const TDateTime now = context_.clock.Now();
  const TDateTime cutoff = std::min(now, last_full_sweep_start_ + kPruneAge);
  if (PruneNotifications(list_, cutoff, [this](const std::string& m) { context_.WriteLog(m); }) >
      0) {
    snapshot_current_ = false;
  }
}

void TMeetingScan::WriteSnapshotIfDue() {
  if (!snapshot_due_) return;
  snapshot_due_ = false;
  try {
    WriteNoteSnapshot(snapshot_file_, list_);
    snapshot_current_ = true;
  } catch (const std::exception& e) {
    snapshot_current_ = false;
    context_.WriteLog(std::string("Save Error") + e.what());
  }
}

// A recurring item's start as the scan takes it: the store's own expansion
// where it has one (the first occurrence in the scan's range, which brings
// its own texts when it was moved on its own), else the pattern walk from
// the run's reference time. 0 when there is none.
TDateTime TMeetingScan::NextRecurringStart(OutlookItem& item, TDateTime reference, TDateTime now,
                                           std::optional<AppointmentOccurrence>& occurrence) {
  if (item.ExpandsRecurrence()) {
    occurrence = item.OccurrenceIn(now - kOneHour, now + 2.0);
    return occurrence ? occurrence->start : 0.0;
  }
  std::shared_ptr<RecurrencePattern> pattern = item.GetRecurrencePattern();
  return NextOccurrence(*pattern, reference,
                        [this](const std::string& m) { context_.WriteLog(m); });
}

void TMeetingScan::CollectMeeting(OutlookItem& item, TDateTime reference) {
  const auto write_log = [this](const std::string& m) { context_.WriteLog(m); };
  const TDateTime now = context_.clock.Now();
  write_log(item.Subject());
  TDateTime start = 0;
  std::optional<AppointmentOccurrence> occurrence;
  if (item.IsRecurring()) {
    start = NextRecurringStart(item, reference, now, occurrence);
    write_log("Signal Rec Meeting:" + DateTimeText(start));
  } else {
    start = item.Start();
    write_log("Signal Non-Rec Meeting:" + DateTimeText(start));
  }
  if (start == 0) {
    write_log("No Next Meeting Time");
    return;
  }
  if (start < now - kOneHour || start > now + 2.0) return;

  if (!occurrence) {
    occurrence = AppointmentOccurrence{start, item.Subject(), item.Location(), item.Body(),
                                       item.ReminderMinutesBeforeStart()};
  }
  auto entry = std::make_unique<TEventItem>();
  entry->Text =
      MeetingNoticeText(start, occurrence->location, occurrence->subject, occurrence->body);
  entry->Start = start;
  entry->NotifyAt = start - occurrence->reminder_minutes_before_start * kOneMinute;
  entry->Notified = false;
  entry->LastSeen = now;
  const NotificationOffer offer = AddOrRefreshNotification(list_, std::move(entry), now, write_log);
  // A refreshed entry keeps its text: the snapshot would read the same.
  if (offer == NotificationOffer::kAdded || !snapshot_current_) snapshot_due_ = true;
}

}  // namespace velloran
