// The meeting scan: keeps the pending list filled with the calendar's
// meetings from one hour ago to two days ahead, paced to one run every 15
// minutes and at most 150 items a run, resuming where the last run stopped.
#pragma once

#include <algorithm>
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
  // `snapshot_file` ("Test-Note.NST") holds the list's texts as they stand
  // after the last item collected. It is written once at the end of the
  // items of a run, and only when the texts changed since it was last
  // written (an entry added, or a prune since), so a run that adds nothing
  // rewrites nothing; the first run that collects anything writes it.
  TMeetingScan(const ProcessorContext& context, TStoreConnection& store, TNotifyList& list,
               std::filesystem::path snapshot_file);

  // One run, unless the last run was less than 15 minutes ago: opens the
  // calendar, collects from the resume position every item of a cheap
  // (local) calendar, or up to 150 items of a costly one (an item whose
  // read fails, at whatever step, is logged as "Save Error" and costs its
  // one position like any other), starts again at the first item once past
  // the last, and prunes entries that no run has seen for four hours and
  // that the last complete sweep of the calendar did not find (none before
  // a sweep has completed). A stop request ends the run before the next
  // item, the reset and the prune. Raises EOleException from opening or
  // counting.
  // A run over a cheap calendar passes over, without reading or logging it,
  // an item that an earlier run found outside the range when neither its
  // data (the store's revision of it) nor the time since can have brought
  // it into the range: a one-off meeting until two days before its start
  // (one in the past for good), a series until two days before its next
  // occurrence (or for 30 days when it has none in that time). Such an item
  // has no entry to keep fresh. While the calendar's collection revision is
  // the one the last whole run saw (a run from the first item to the last
  // under one revision), a quiet item is known by its position, without
  // asking the store for its revision.
  // Such a run also offers again, without reading it, an item found in the
  // range whose revision is unchanged, until an hour after the start it
  // gave (the first occurrence of a series stays the first in the range
  // until then): the same log lines, progress text and entry as reading it
  // would give.
  void ScanMeetings();

  // One calendar item of a run: its entry into the pending list, when its
  // start lies from one hour ago to two days ahead of now. In a run over a
  // cheap calendar, an item found outside that range is remembered as
  // quiet, and one found in it as in the range (see ScanMeetings). A recurring
  // item's start is the first occurrence in that range when the store
  // expands its recurrence (an occurrence moved on its own brings its own
  // texts and reminder), else the pattern walk's occurrence from
  // `reference` (recurrence.h).
  void CollectMeeting(OutlookItem& item, TDateTime reference);

  // The calendar changed: the next ScanMeetings runs whatever its pacing
  // says.
  void ScanAtOnce() { NextMeetingScan = std::min(NextMeetingScan, context_.clock.Now()); }

  // The 1-based position the next run resumes at (0 before the first).
  int32_t MeetingPosition() const { return MeetingIndex; }

 private:
  int CalendarCount();
  TDateTime NextRecurringStart(OutlookItem& item, TDateTime reference, TDateTime now,
                               std::optional<AppointmentOccurrence>& occurrence);
  void PruneUnseen();
  void WriteSnapshotIfDue();
  // How a run used the quiet items' memo by position.
  struct PositionMemoRun {
    // The run started at the first item and every item gave the same
    // collection revision: the memo it leaves holds for that revision.
    bool whole = false;
    std::optional<std::uint64_t> revision;
    // An item was passed over by its position.
    bool used = false;
  };
  // True when the item at `position` stays quiet at the run's start: by the
  // memo of its position while the collection is the one the last whole run
  // saw, else by its revision. Notes a quiet item in the memo. (An item
  // whose quiet time ends during the run is read by the next run, which is
  // still two days before it can be due.)
  // `revision` is the item's revision when it was asked for.
  bool PassOver(OutlookItems& items, int32_t position, TDateTime run_start,
                PositionMemoRun& memo_run, std::optional<std::uint64_t>& revision);
  void ShowProgress(int32_t position);
  // What collecting an item found in the range gave, kept by its revision.
  struct InRangeItem {
    // Offered again while the clock is before this.
    TDateTime until = 0;
    // The number of the run that last met it.
    std::uint32_t run = 0;
    // Its log lines.
    std::string subject;
    std::string signal;
    // Its entry.
    std::string text;
    TDateTime start = 0;
    TDateTime notify_at = 0;
  };
  // True when the item of this revision was found in the range and still
  // is: its log lines and progress text are given, and its entry offered,
  // as collecting it would.
  bool OfferAgain(std::uint64_t revision, int32_t position);
  // Keeps what collecting the item gave, when it can be offered again.
  void RememberInRange(OutlookItem& item, InRangeItem known);
  // Offers an entry to the pending list, fresh as of `now`.
  void OfferEntry(const std::string& text, TDateTime start, TDateTime notify_at, TDateTime now);
  // The memo of a position: quiet until `until` (0: not quiet).
  void NoteQuietUntil(int32_t position, TDateTime until);
  // Until when the item, just collected, is remembered as quiet; 0 when it
  // is not.
  TDateTime QuietUntil(OutlookItem* item) const;
  // True when the item of this revision is remembered as quiet until later
  // than `now`.
  bool StaysQuiet(std::optional<std::uint64_t> revision, TDateTime now);
  // Remembers an item found outside the range (start S, 0 for none) until
  // it can first come into it.
  void RememberQuiet(OutlookItem& item, TDateTime start, TDateTime now);
  // Forgets the quiet and in-range items the run that just swept the
  // calendar did not meet.
  void ForgetUnmetQuietItems();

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
  // An item was collected since the snapshot was last written, and the
  // texts may differ from the file's.
  bool snapshot_due_ = false;

  // Items known to stay outside the range, by their revision: until when,
  // and the number of the run that last met them.
  struct QuietItem {
    TDateTime until;
    std::uint32_t run;
  };
  std::unordered_map<std::uint64_t, QuietItem> quiet_;
  // The same by position (0: not quiet), as the last run left it; it holds
  // while the calendar's collection revision is `memo_revision_`.
  std::vector<TDateTime> quiet_until_by_position_;
  std::optional<std::uint64_t> memo_revision_;
  // Items found in the range, by their revision.
  std::unordered_map<std::uint64_t, InRangeItem> in_range_;
  // Quiet items are passed over and remembered in runs over a cheap
  // calendar only.
  bool quiet_items_in_use_ = false;
  std::uint32_t run_number_ = 0;
  TDateTime last_run_start_ = 0;
};

}  // namespace velloran
