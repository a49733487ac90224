// The meeting scan: keeps the pending list filled with the calendar's
// meetings from one hour ago to two days ahead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "notify/notifylist.h"
#include "platform/outlook/outlook.h"
#include "processor/processorcontext.h"
#include "processor/storeconnection.h"

namespace velloran {

class TMeetingScan {
 public:
  // `snapshot_file` ("Test-Note.NST") is rewritten with the list's texts at
  // the end of a run's items, when they changed since it was last written.
  TMeetingScan(const ProcessorContext& context, TStoreConnection& store, TNotifyList& list,
               std::filesystem::path snapshot_file);

  // One run, at most one every 15 minutes. It collects, from where the last
  // run stopped, every item of a cheap (local) calendar or up to 150 of a
  // costly one; an item whose read fails is logged as "Save Error" and
  // costs its position like any other. Past the last item it starts again
  // at the first and prunes entries unseen for four hours that the last
  // complete sweep did not find either. A run that read the whole calendar
  // (every run over a cheap one) without a failing item makes the pending
  // list follow it at its end: an entry not yet notified that the run did
  // not produce (its meeting deleted, moved or out of the range) is removed
  // ("Delete Notification"), and one produced with another start takes the
  // produced times, armed. Meetings the full pending list does not take
  // (kMaxPendingMeetings) are logged once after the items, as "Pending List
  // Full:" with their number. A stop request ends the run before the next
  // item. Raises EOleException from opening or counting.
  // Over a cheap calendar an item found outside the range is passed over,
  // unread, while its revision is unchanged and time cannot yet have
  // brought it into the range.
  void ScanMeetings();

  // Offers the item's entry to the pending list when its start lies from
  // one hour ago to two days ahead and it is not cancelled. A recurring item's start is its first
  // occurrence in that range when the store expands its recurrence (a moved
  // occurrence brings its own texts and reminder), else the pattern walk's
  // occurrence from `reference` (recurrence.h). Logs the item's subject,
  // its "Signal ... Meeting:" start and why it is passed over, except for a
  // meeting the pending list already holds with the same text and times.
  void CollectMeeting(OutlookItem& item, TDateTime reference);

  // The calendar changed: the next ScanMeetings runs whatever its pacing
  // says.
  void ScanAtOnce();

  // The 1-based position the next run resumes at (0 before the first).
  int32_t MeetingPosition() const { return MeetingIndex; }

 private:
  // An item outside the range that stays there until `until` unless its
  // revision changes; `run` is the last run that met it.
  struct QuietItem {
    TDateTime until;
    std::uint32_t run;
  };

  // What became of the next position of a run: its item was read (or
  // passed over as quiet), or the run is done (past the last item, or its
  // share taken), or a stop was asked before it.
  enum class ItemStep { kRead, kDone, kStopped };

  void StartRun(TDateTime reference);
  ItemStep ScanNextItem(TDateTime reference, int& taken, bool whole_calendar);
  void FinishSweep(TDateTime reference);
  bool StaysQuiet(OutlookItems& items, int32_t position, TDateTime run_start);
  void RememberQuiet(OutlookItem& item, TDateTime start, TDateTime now);
  TDateTime NextRecurringStart(OutlookItem& item, TDateTime reference, TDateTime now,
                               std::optional<AppointmentOccurrence>& occurrence,
                               std::vector<std::string>& log);
  void OfferEntry(const AppointmentOccurrence& occurrence, TDateTime notify_at, TDateTime now);
  int CalendarCount();
  void PruneUnseen();
  // The end of a run that read the whole calendar: see ScanMeetings.
  void FollowCalendar();
  void WriteSnapshotIfDue();

  const ProcessorContext& context_;
  TStoreConnection& store_;
  TNotifyList& list_;
  std::filesystem::path snapshot_file_;
  // Before this moment a run does nothing.
  TDateTime NextMeetingScan = 0;
  int32_t MeetingIndex = 0;
  // When the sweep in progress started at the first item, and when the
  // last complete sweep did (none yet: nothing is old enough to prune).
  TDateTime sweep_start_ = -1e9;
  TDateTime last_full_sweep_start_ = -1e9;
  // The snapshot file holds the list's texts as they are now.
  bool snapshot_current_ = false;
  // An entry was offered since the snapshot was written.
  bool snapshot_due_ = false;

  // The entries this sweep produced, by their folded text: the earliest
  // start and its reminder time.
  struct Produced {
    TDateTime start;
    TDateTime notify_at;
  };
  std::unordered_map<std::string, Produced> produced_;
  // An item of this sweep could not be read: the sweep does not tell what
  // the calendar holds.
  bool sweep_failed_ = false;

  // Items known to stay outside the range, by revision; used in runs over a
  // cheap calendar only.
  std::unordered_map<std::uint64_t, QuietItem> quiet_;
  bool quiet_items_in_use_ = false;
  std::uint32_t run_number_ = 0;
  // Meetings of this run the full pending list did not take.
  int refused_ = 0;
  TDateTime last_run_start_ = 0;
};

}  // namespace velloran
