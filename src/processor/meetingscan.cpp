#include "processor/meetingscan.h"

#include <algorithm>

#include "core/textcompare.h"
#include "processor/recurrence.h"

namespace velloran {
namespace {

constexpr int kMeetingsPerRun = 150;
constexpr TDateTime kMeetingScanPeriod = 1.0 / 96.0;
// Entries unseen for this long are pruned (see PruneNotifications).
constexpr TDateTime kPruneAge = 4.0 / 24.0;
// The range of the scan: from an hour ago to two days ahead.
constexpr TDateTime kRangeAhead = 2.0;
// How far beyond the range a quiet series' next occurrence is looked for.
constexpr TDateTime kQuietHorizon = 30.0;
// Taken off a quiet item's time, so that rounding never lets it pass over
// the run that must read it.
constexpr TDateTime kQuietMargin = 1.0 / 86400.0;
// A one-off meeting in the past stays out of the range for good.
constexpr TDateTime kForever = 1e12;

}  // namespace

TMeetingScan::TMeetingScan(const ProcessorContext& context, TStoreConnection& store,
                           TNotifyList& list, std::filesystem::path snapshot_file)
    : context_(context),
      store_(store),
      list_(list),
      snapshot_file_(std::move(snapshot_file)),
      NextMeetingScan(context.clock.Now()) {}

void TMeetingScan::ScanAtOnce() {
  NextMeetingScan = std::min(NextMeetingScan, context_.clock.Now());
}

int TMeetingScan::CalendarCount() { return store_.CalendarFolder()->Items()->Count(); }

void TMeetingScan::ScanMeetings() {
  const TDateTime reference = context_.clock.Now();
  if (reference < NextMeetingScan) return;
  NextMeetingScan = reference + kMeetingScanPeriod;
  StartRun(reference);
  // A costly source is spared by covering its items over several runs; a
  // local one is read whole in every run.
  const bool whole_calendar = store_.CalendarFolder()->ItemsAreCheap();
  quiet_items_in_use_ = whole_calendar;
  int taken = 0;
  ItemStep step = ItemStep::kRead;
  while (step == ItemStep::kRead) step = ScanNextItem(reference, taken, whole_calendar);
  if (refused_ > 0) {
    context_.WriteLog("Pending List Full:" + std::to_string(refused_) + " meetings not added (" +
                      std::to_string(kMaxPendingMeetings) + " pending at most)");
  }
  WriteSnapshotIfDue();
  if (step == ItemStep::kStopped) return;
  if (CalendarCount() < MeetingIndex) {
    FinishSweep(reference);
    // Only a sweep read whole in this run tells what the calendar holds now.
    if (sweep_start_ == reference && !sweep_failed_) FollowCalendar();
  }
  PruneUnseen();
}

void TMeetingScan::StartRun(TDateTime reference) {
  if (MeetingIndex == 0) MeetingIndex = 1;
  store_.OpenCalendar();
  context_.host.SetStatusText("Checking for New Appointments...");
  context_.WriteLog("Scanning Meeting Folder, Count:" + std::to_string(CalendarCount()));
  context_.WriteLog("Checking Appt");
  ++run_number_;
  refused_ = 0;
  // A clock set back can bring any quiet item back into the range.
  if (reference < last_run_start_) quiet_.clear();
  last_run_start_ = reference;
  if (MeetingIndex == 1) {
    sweep_start_ = reference;
    produced_.clear();
    sweep_failed_ = false;
  }
}

TMeetingScan::ItemStep TMeetingScan::ScanNextItem(TDateTime reference, int& taken,
                                                  bool whole_calendar) {
  // The collection is fetched for each item, its count read afresh.
  std::shared_ptr<OutlookItems> items = store_.CalendarFolder()->Items();
  if (items->Count() < MeetingIndex) return ItemStep::kDone;
  if (!whole_calendar && taken >= kMeetingsPerRun) return ItemStep::kDone;
  if (context_.StopRequested()) return ItemStep::kStopped;
  // An item costs one position whether it is read or fails, and whichever
  // step fails: a failing item never skips the one after it.
  const int32_t position = MeetingIndex++;
  ++taken;
  try {
    if (quiet_items_in_use_ && StaysQuiet(*items, position, reference)) return ItemStep::kRead;
    std::shared_ptr<OutlookItem> item = items->Item(position);
    context_.host.SetStatusText("Checking for New Appointments..." + std::to_string(position));
    if (item != nullptr) CollectMeeting(*item, reference);
  } catch (const std::exception& e) {
    sweep_failed_ = true;
    context_.WriteLog(std::string("Save Error") + e.what());
  }
  return ItemStep::kRead;
}

void TMeetingScan::FinishSweep(TDateTime reference) {
  context_.WriteLog("Reseting To First Meeting");
  MeetingIndex = 1;
  last_full_sweep_start_ = sweep_start_;
  // A sweep made whole in this run met every item still there: the quiet
  // items it did not meet are gone or changed.
  if (quiet_items_in_use_ && sweep_start_ == reference) {
    std::erase_if(quiet_, [this](const auto& item) { return item.second.run != run_number_; });
  }
}

bool TMeetingScan::StaysQuiet(OutlookItems& items, int32_t position, TDateTime run_start) {
  const std::optional<std::uint64_t> revision = items.ItemRevision(position);
  if (!revision) return false;
  const auto found = quiet_.find(*revision);
  if (found == quiet_.end() || !(run_start < found->second.until)) return false;
  found->second.run = run_number_;
  return true;
}

// Remembers an item found outside the range (start 0 for none) until it
// can first come into it. (An item whose quiet time ends during a run is
// read by the next run, still two days before it can be due.)
void TMeetingScan::RememberQuiet(OutlookItem& item, TDateTime start, TDateTime now) {
  if (!quiet_items_in_use_) return;
  const std::optional<std::uint64_t> revision = item.Revision();
  if (!revision) return;
  TDateTime until = 0;
  if (item.IsRecurring()) {
    // The pattern walk answers from the run's time: nothing to keep.
    if (!item.ExpandsRecurrence()) return;
    const std::optional<AppointmentOccurrence> next =
        item.OccurrenceIn(now + kRangeAhead, now + kRangeAhead + kQuietHorizon);
    until = next ? next->start - kRangeAhead : now + kQuietHorizon;
  } else {
    until = start > now + kRangeAhead ? start - kRangeAhead : kForever;
  }
  quiet_[*revision] = QuietItem{until - kQuietMargin, run_number_};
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

void TMeetingScan::FollowCalendar() {
  bool changed = false;
  for (int index = list_.Count() - 1; index >= 0; --index) {
    TEventItem& entry = *list_.Object(index);
    if (entry.Notified) continue;
    const auto found = produced_.find(FoldForCompare(list_.Key(index)));
    if (found == produced_.end()) {
      context_.WriteLog(kDeleteNotificationLog);
      list_.Delete(index);
      changed = true;
    } else if (found->second.start != entry.Start) {
      // The same text at another start (a meeting moved by whole days, or a
      // series on to its next occurrence): the reminder follows it.
      entry.Start = found->second.start;
      entry.NotifyAt = found->second.notify_at;
    }
  }
  if (changed) snapshot_current_ = false;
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
// where it has one, else the pattern walk from the run's reference time
// (its lines go to `log`). 0 when there is none.
TDateTime TMeetingScan::NextRecurringStart(OutlookItem& item, TDateTime reference, TDateTime now,
                                           std::optional<AppointmentOccurrence>& occurrence,
                                           std::vector<std::string>& log) {
  if (item.ExpandsRecurrence()) {
    occurrence = item.OccurrenceIn(now - kOneHour, now + kRangeAhead);
    return occurrence ? occurrence->start : 0.0;
  }
  std::shared_ptr<RecurrencePattern> pattern = item.GetRecurrencePattern();
  return NextOccurrence(*pattern, reference, [&log](const std::string& m) { log.push_back(m); });
}

void TMeetingScan::CollectMeeting(OutlookItem& item, TDateTime reference) {
  const TDateTime now = context_.clock.Now();
  // The item's lines wait until it is known whether they tell anything new.
  std::vector<std::string> log{item.Subject()};
  TDateTime start = 0;
  std::optional<AppointmentOccurrence> occurrence;
  if (item.IsRecurring()) {
    start = NextRecurringStart(item, reference, now, occurrence, log);
    log.push_back("Signal Rec Meeting:" + DateTimeText(start));
  } else {
    start = item.Start();
    log.push_back("Signal Non-Rec Meeting:" + DateTimeText(start));
  }
  if (start == 0) log.push_back("No Next Meeting Time");
  if (item.IsCancelled()) log.push_back("Cancelled Meeting");
  if (start == 0 || item.IsCancelled() || start < now - kOneHour || start > now + kRangeAhead) {
    for (const std::string& line : log) context_.WriteLog(line);
    RememberQuiet(item, start, now);
    return;
  }
  if (!occurrence) {
    occurrence = AppointmentOccurrence{start,
                                       item.Subject(),
                                       item.Location(),
                                       item.Body(),
                                       item.ReminderMinutesBeforeStart(),
                                       item.AllDayEvent()};
  }
  const TDateTime notify_at = start - occurrence->reminder_minutes_before_start * kOneMinute;
  // A meeting found again just as its pending entry holds it is not logged
  // again: each run of a large calendar would repeat hundreds of lines.
  const std::string text =
      MeetingNoticeText(start, occurrence->location, occurrence->subject, occurrence->body);
  if (!PendingAsOffered(list_, text, start, notify_at)) {
    for (const std::string& line : log) context_.WriteLog(line);
  }
  OfferEntry(*occurrence, notify_at, now);
}

void TMeetingScan::OfferEntry(const AppointmentOccurrence& occurrence, TDateTime notify_at,
                              TDateTime now) {
  const TDateTime start = occurrence.start;
  const std::string text =
      MeetingNoticeText(start, occurrence.location, occurrence.subject, occurrence.body);
  const auto [produced, first] =
      produced_.try_emplace(FoldForCompare(text), Produced{start, notify_at});
  if (!first && start < produced->second.start) produced->second = Produced{start, notify_at};
  auto entry = std::make_unique<TEventItem>();
  entry->Text = text;
  entry->Start = start;
  entry->NotifyAt = notify_at;
  entry->Notified = false;
  entry->LastSeen = now;
  entry->Facts = TMeetingFacts{occurrence.subject, occurrence.location, occurrence.all_day};
  const NotificationOffer offer = AddOrRefreshNotification(
      list_, std::move(entry), now, [this](const std::string& m) { context_.WriteLog(m); });
  if (offer == NotificationOffer::kRefused) ++refused_;
  // A refreshed entry keeps its text: the snapshot would read the same.
  if (offer == NotificationOffer::kAdded || !snapshot_current_) snapshot_due_ = true;
}

}  // namespace velloran
