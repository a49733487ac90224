/*
 * Decides when the two first-meeting notices may go out and sends them. A pass asks MorningDue or
 * EveningDue and, when the answer is true, calls the matching Send method. That method picks the
 * day's first meeting from the shared reminder list with FirstMeetingOf, hands the notice to the
 * sender, moves NextMorning or NextEvening forward and records the day in notes_. SaveNotes writes
 * notes_ to the side file, and Load reads it back after a restart.
 */
#include "processor/daynotices.h"

#include <string>

#include "notify/readablenotice.h"

namespace velloran {
namespace {

// After an evening notice the next one is possible from a quarter of an
// hour before the window closes.
constexpr TDateTime kEveningLead = 1.0 / 96.0;

// The readable form of a first-meeting notice sent on `today`; empty (the
// classic text goes) while the entry's meeting is not known from a scan.
std::string ReadableFirstOf(const TEventItem& first, TDateTime today) {
  // Without scan facts the readable text is empty, leaving only the prefixed text.
  return first.Facts ? ReadableFirstMeetingText(*first.Facts, first.Start, today) : "";
}

}  // namespace

const TEventItem* FirstMeetingOf(const TNotifyList& list, TDateTime day,
                                 const std::function<bool()>& stop_requested) {
  const TEventItem* first = nullptr;
  for (int index = list.Count() - 1; index >= 0; --index) {
    if (stop_requested()) break;
    const TEventItem* entry = list.Object(index);
    // Start counts days with the time of day as the fraction, so [day, day + 1) is exactly that
    // calendar day.
    if (entry->Start < day || entry->Start >= day + 1.0) continue;
    if (first == nullptr || entry->Start < first->Start ||
        (entry->Start == first->Start && entry->NotifyAt < first->NotifyAt)) {
      first = entry;
    }
  }
  return first;
}

TDayNotices::TDayNotices(const ProcessorContext& context, const TNotifyList& list,
                         const std::filesystem::path& folder)
    : context_(context),
      list_(list),
      NextMorning(context.clock.Now() - 1.0),
      NextEvening(NextMorning),
      file_(context, folder / kDayNoteFileName) {}

void TDayNotices::Load() {
  file_.Load([this](const std::filesystem::path& file) { return ReadDayNoteFile(file, notes_); });
}

void TDayNotices::SaveNotes() {
  file_.Save([this](const std::filesystem::path& file) { WriteDayNoteFile(file, notes_); });
}

bool TDayNotices::EveningDue(TDateTime now, TDateTime late) const {
  const int64_t t = MillisecondOfDay(now);
  return now > NextEvening && DateOf(now) != notes_.EveningSent && t < MillisecondOfDay(late) &&
         t > MillisecondOfDay(late - kOneHour);
}

bool TDayNotices::MorningDue(TDateTime now, TDateTime early) const {
  const int64_t t = MillisecondOfDay(now);
  // With `early` at 07:00 the window runs from 07:00 to 08:00, both ends excluded; the times are
  // milliseconds since midnight.
  return now > NextMorning && DateOf(now) != notes_.MorningSent && MillisecondOfDay(early) < t &&
         t < MillisecondOfDay(early + kOneHour);
}

const TEventItem* TDayNotices::FirstMeetingOf(TDateTime day) const {
  return velloran::FirstMeetingOf(list_, day, [this] { return context_.StopRequested(); });
}

void TDayNotices::SendMorningNotice(TDateTime late, const NoticeSender& send_day_notice) {
  const TDateTime today = DateOf(context_.clock.Now());
  const TEventItem* first = FirstMeetingOf(today);
  // Returning before any state changes leaves the notice due, so a later pass can send it once a
  // meeting is in the list.
  if (first == nullptr) return;
  send_day_notice(TNotice{NoticeKind::kMorning, kMorningNoticePrefix + first->Text,
                          ReadableFirstOf(*first, today), today + TimeOf(late)});
  // NextMorning at tomorrow's midnight keeps MorningDue false for the rest of today, even when the
  // notes file cannot be saved.
  NextMorning = today + 1.0;
  notes_.MorningSent = today;
  SaveNotes();
}

void TDayNotices::SendEveningNotice(TDateTime late, const NoticeSender& send_day_notice) {
  const TDateTime tomorrow = DateOf(context_.clock.Now()) + 1.0;
  const TEventItem* first = FirstMeetingOf(tomorrow);
  if (first == nullptr) return;
  // The readable text and the notice's time are worked out for today, the day of sending; the time
  // is today at the window's close.
  send_day_notice(TNotice{NoticeKind::kEvening, kEveningNoticePrefix + first->Text,
                          ReadableFirstOf(*first, tomorrow - 1.0), tomorrow - 1.0 + TimeOf(late)});
  // With `late` at 22:00 this is tomorrow at 21:45, so tomorrow's evening notice becomes possible
  // only then, inside the 21:00 to 22:00 window.
  NextEvening = tomorrow + TimeOf(late) - kEveningLead;
  notes_.EveningSent = tomorrow - 1.0;
  SaveNotes();
}

}  // namespace velloran
