#include "processor/meetingscan.h"

#include <algorithm>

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
  quiet_items_in_use_ = whole_calendar;
  ++run_number_;
  // A clock set back can bring any item back into the range.
  if (reference < last_run_start_) {
    quiet_.clear();
    in_range_.clear();
    memo_revision_.reset();
  }
  last_run_start_ = reference;
  if (MeetingIndex == 1) sweep_start_ = reference;
  PositionMemoRun memo_run;
  memo_run.whole = quiet_items_in_use_ && MeetingIndex == 1;
  for (;;) {
    // The collection is fetched once per item, its count read afresh.
    std::shared_ptr<OutlookItems> items = store_.CalendarFolder()->Items();
    if (items->Count() < MeetingIndex || (!whole_calendar && taken >= kMeetingsPerRun)) break;
    if (context_.StopRequested()) {
      WriteSnapshotIfDue();
      memo_revision_.reset();
      return;
    }
    // An item costs one position whether it is read or fails, and whichever
    // step fails: a failing item never skips the one after it.
    const int32_t position = MeetingIndex++;
    ++taken;
    try {
      std::optional<std::uint64_t> revision;
      if (quiet_items_in_use_) {
        if (PassOver(*items, position, reference, memo_run, revision)) continue;
        if (revision && OfferAgain(*revision, position)) continue;
      }
      std::shared_ptr<OutlookItem> item = items->Item(position);
      ShowProgress(position);
      if (item != nullptr) CollectMeeting(*item, reference);
      if (quiet_items_in_use_) NoteQuietUntil(position, QuietUntil(item.get()));
    } catch (const std::exception& e) {
      if (quiet_items_in_use_) NoteQuietUntil(position, 0);
      context_.WriteLog(std::string("Save Error") + e.what());
    }
  }
  WriteSnapshotIfDue();

  if (CalendarCount() < MeetingIndex) {
    context_.WriteLog("Reseting To First Meeting");
    MeetingIndex = 1;
    last_full_sweep_start_ = sweep_start_;
    // A run that passed over items by their position met none of them by
    // revision; it also found the calendar as it was, with nothing gone.
    if (quiet_items_in_use_ && sweep_start_ == reference && !memo_run.used) {
      ForgetUnmetQuietItems();
    }
    memo_revision_ = memo_run.whole ? memo_run.revision : std::nullopt;
  } else {
    memo_revision_.reset();
  }
  quiet_items_in_use_ = false;
  PruneUnseen();
}

bool TMeetingScan::PassOver(OutlookItems& items, int32_t position, TDateTime run_start,
                            PositionMemoRun& memo_run, std::optional<std::uint64_t>& revision) {
  const auto at = static_cast<std::size_t>(position - 1);
  // The same collection as the last whole run saw: the position holds the
  // item it held then, and its memo says whether it is quiet.
  // No store tells a collection's revision any more: the memo by position
  // never applies (it goes with the scan's rewrite).
  const std::optional<std::uint64_t> collection = std::nullopt;
  if (!collection || (memo_run.revision && memo_run.revision != collection)) {
    memo_run.whole = false;
  }
  memo_run.revision = collection;
  if (collection && collection == memo_revision_ && at < quiet_until_by_position_.size() &&
      run_start < quiet_until_by_position_[at]) {
    memo_run.used = true;
    return true;
  }
  // Else a quiet item is passed over by its revision alone, not made.
  revision = items.ItemRevision(position);
  if (!StaysQuiet(revision, run_start)) return false;
  NoteQuietUntil(position, quiet_.at(*revision).until);
  return true;
}

void TMeetingScan::ShowProgress(int32_t position) {
  context_.host.SetStatusText("Checking for New Appointments..." + std::to_string(position));
}

bool TMeetingScan::OfferAgain(std::uint64_t revision, int32_t position) {
  const auto found = in_range_.find(revision);
  if (found == in_range_.end()) return false;
  const TDateTime now = context_.clock.Now();
  InRangeItem& known = found->second;
  if (!(now < known.until)) {
    in_range_.erase(found);
    return false;
  }
  known.run = run_number_;
  ShowProgress(position);
  context_.WriteLog(known.subject);
  context_.WriteLog(known.signal);
  OfferEntry(known.text, known.start, known.notify_at, now);
  NoteQuietUntil(position, 0);
  return true;
}

void TMeetingScan::RememberInRange(OutlookItem& item, InRangeItem known) {
  if (!quiet_items_in_use_) return;
  // The pattern walk answers from the run's time: nothing to keep.
  if (item.IsRecurring() && !item.ExpandsRecurrence()) return;
  const std::optional<std::uint64_t> revision = item.Revision();
  if (!revision) return;
  known.run = run_number_;
  in_range_.insert_or_assign(*revision, std::move(known));
}

void TMeetingScan::NoteQuietUntil(int32_t position, TDateTime until) {
  const auto at = static_cast<std::size_t>(position - 1);
  if (quiet_until_by_position_.size() <= at) quiet_until_by_position_.resize(at + 1, 0);
  quiet_until_by_position_[at] = until;
}

TDateTime TMeetingScan::QuietUntil(OutlookItem* item) const {
  if (item == nullptr) return 0;
  const std::optional<std::uint64_t> revision = item->Revision();
  if (!revision) return 0;
  const auto found = quiet_.find(*revision);
  return found == quiet_.end() ? 0 : found->second.until;
}

bool TMeetingScan::StaysQuiet(std::optional<std::uint64_t> revision, TDateTime now) {
  if (!revision) return false;
  const auto found = quiet_.find(*revision);
  if (found == quiet_.end() || !(now < found->second.until)) return false;
  found->second.run = run_number_;
  return true;
}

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

void TMeetingScan::ForgetUnmetQuietItems() {
  std::erase_if(quiet_, [this](const auto& item) { return item.second.run != run_number_; });
  std::erase_if(in_range_, [this](const auto& item) { return item.second.run != run_number_; });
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
    occurrence = item.OccurrenceIn(now - kOneHour, now + kRangeAhead);
    return occurrence ? occurrence->start : 0.0;
  }
  std::shared_ptr<RecurrencePattern> pattern = item.GetRecurrencePattern();
  return NextOccurrence(*pattern, reference,
                        [this](const std::string& m) { context_.WriteLog(m); });
}

void TMeetingScan::CollectMeeting(OutlookItem& item, TDateTime reference) {
  const auto write_log = [this](const std::string& m) { context_.WriteLog(m); };
  const TDateTime now = context_.clock.Now();
  std::string subject = item.Subject();
  write_log(subject);
  TDateTime start = 0;
  std::optional<AppointmentOccurrence> occurrence;
  std::string signal;
  if (item.IsRecurring()) {
    start = NextRecurringStart(item, reference, now, occurrence);
    signal = "Signal Rec Meeting:" + DateTimeText(start);
  } else {
    start = item.Start();
    signal = "Signal Non-Rec Meeting:" + DateTimeText(start);
  }
  write_log(signal);
  if (start == 0) {
    write_log("No Next Meeting Time");
    RememberQuiet(item, start, now);
    return;
  }
  if (start < now - kOneHour || start > now + kRangeAhead) {
    RememberQuiet(item, start, now);
    return;
  }

  if (!occurrence) {
    occurrence = AppointmentOccurrence{start, item.Subject(), item.Location(), item.Body(),
                                       item.ReminderMinutesBeforeStart()};
  }
  InRangeItem known;
  known.text =
      MeetingNoticeText(start, occurrence->location, occurrence->subject, occurrence->body);
  known.start = start;
  known.notify_at = start - occurrence->reminder_minutes_before_start * kOneMinute;
  OfferEntry(known.text, known.start, known.notify_at, now);
  // The same start (the same first occurrence of a series) is in the range
  // until an hour after it.
  known.until = start + kOneHour - kQuietMargin;
  known.subject = std::move(subject);
  known.signal = std::move(signal);
  RememberInRange(item, std::move(known));
}

void TMeetingScan::OfferEntry(const std::string& text, TDateTime start, TDateTime notify_at,
                              TDateTime now) {
  auto entry = std::make_unique<TEventItem>();
  entry->Text = text;
  entry->Start = start;
  entry->NotifyAt = notify_at;
  entry->Notified = false;
  entry->LastSeen = now;
  const NotificationOffer offer = AddOrRefreshNotification(
      list_, std::move(entry), now, [this](const std::string& m) { context_.WriteLog(m); });
  // A refreshed entry keeps its text: the snapshot would read the same.
  if (offer == NotificationOffer::kAdded || !snapshot_current_) snapshot_due_ = true;
}

}  // namespace velloran
