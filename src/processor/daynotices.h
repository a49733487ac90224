// The first-meeting notices: in the first hour of the notification window
// the first meeting of the day ("First:"), in its last hour the first
// meeting of the next day ("Tommorrows:"). Both pick from the pending
// meeting reminders by the meeting's start; neither reads the store.
#pragma once

#include <filesystem>
#include <functional>

#include "core/datetime.h"
#include "notify/daynotefile.h"
#include "notify/notifylist.h"
#include "processor/passstep.h"
#include "processor/processorcontext.h"
#include "processor/sidestatefile.h"

namespace velloran {

inline constexpr char kMorningNoticePrefix[] = "First:";
inline constexpr char kEveningNoticePrefix[] = "Tommorrows:";

// The entry of the meeting that starts first on day `day` (a midnight): its
// Start from `day` on (an all-day event, starting at the midnight, counts
// for its own day) and before `day` + 1. Among equal starts the one with
// the earlier NotifyAt, and among those the one latest in the list's order.
// Null when there is none. Once `stop_requested` says so, the entries not
// yet visited (the list is walked from its end) are passed over.
const TEventItem* FirstMeetingOf(const TNotifyList& list, TDateTime day,
                                 const std::function<bool()>& stop_requested);

class TDayNotices {
 public:
  // Both notices may go out on the day the processor is created: their
  // times start one day before it. The days on which each was last sent are
  // kept in DAYNOTE.CLD in `folder`, so a restart does not send the day's
  // notices again.
  TDayNotices(const ProcessorContext& context, const TNotifyList& list,
              const std::filesystem::path& folder);

  // Reads the days an earlier run sent the notices on (see
  // TSideStateFile::Load).
  void Load();

  // The evening notice may be tried: `now` is later than NextEvening, no
  // evening notice went out on its day yet, and its time of day lies
  // strictly between that of `late` less one hour and that of `late`.
  bool EveningDue(TDateTime now, TDateTime late) const;
  // The morning notice may be tried: `now` is later than NextMorning, no
  // morning notice went out on its day yet, and its time of day lies
  // strictly between that of `early` and that of `early` plus one hour.
  bool MorningDue(TDateTime now, TDateTime early) const;

  // Sends "First:" and the text of today's first meeting, moves NextMorning
  // to the end of today and notes (on disk) that today's morning notice
  // went out; with no meeting today nothing changes,
  // so the next pass tries again. A failed send may be tried again until
  // today's window closes (the time of day of `late`).
  void SendMorningNotice(TDateTime late, const NoticeSender& send_day_notice);
  // Sends "Tommorrows:" and the text of tomorrow's first meeting, moves
  // NextEvening to tomorrow at the time of day of `late` less 15 minutes and
  // notes (on disk) that today's evening notice went out; with no meeting
  // tomorrow nothing changes. A failed send may be tried
  // again until today's window closes.
  void SendEveningNotice(TDateTime late, const NoticeSender& send_day_notice);

  TDateTime MorningNotBefore() const { return NextMorning; }
  TDateTime EveningNotBefore() const { return NextEvening; }

 private:
  const TEventItem* FirstMeetingOf(TDateTime day) const;
  void SaveNotes();

  const ProcessorContext& context_;
  const TNotifyList& list_;
  TDateTime NextMorning;
  TDateTime NextEvening;
  TSideStateFile file_;
  TDayNotes notes_;
};

}  // namespace velloran
