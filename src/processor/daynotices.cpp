#include "processor/daynotices.h"

#include <string>

namespace velloran {
namespace {

// The evening notice after a send is possible from a quarter of an hour
// before the window closes.
constexpr TDateTime kEveningLead = 1.0 / 96.0;

}  // namespace

const TEventItem* FirstMeetingOf(const TNotifyList& list, TDateTime day,
                                 const std::function<bool()>& terminated) {
  const TEventItem* first = nullptr;
  for (int index = list.Count() - 1; index >= 0; --index) {
    if (terminated()) break;
    const TEventItem* entry = list.Object(index);
    if (entry->NotifyAt <= day || entry->NotifyAt >= day + 1.0) continue;
    if (first == nullptr || entry->NotifyAt < first->NotifyAt) first = entry;
  }
  if (first != nullptr && first->NotifyAt == 0) return nullptr;
  return first;
}

TDayNotices::TDayNotices(TDateTime created)
    : NextMorning(created - 1.0), NextEvening(NextMorning) {}

bool TDayNotices::EveningDue(TDateTime now, TDateTime late) const {
  const int64_t t = MillisecondOfDay(now);
  return now > NextEvening && t < MillisecondOfDay(late) && t > MillisecondOfDay(late - kOneHour);
}

bool TDayNotices::MorningDue(TDateTime now, TDateTime early) const {
  const int64_t t = MillisecondOfDay(now);
  return now > NextMorning && MillisecondOfDay(early) < t && t < MillisecondOfDay(early + kOneHour);
}

void TDayNotices::SendMorningNotice(const TNotifyList& list, const PassStepContext& context,
                                    const NoticeSender& send_day_notice) {
  const TDateTime today = DateOf(context.clock.Now());
  const TEventItem* first = FirstMeetingOf(list, today, context.terminated);
  if (first == nullptr) return;
  send_day_notice(kMorningNoticePrefix + first->Text);
  NextMorning = today + 1.0;
}

void TDayNotices::SendEveningNotice(const TNotifyList& list, TDateTime late,
                                    const PassStepContext& context,
                                    const NoticeSender& send_day_notice) {
  const TDateTime tomorrow = DateOf(context.clock.Now()) + 1.0;
  const TEventItem* first = FirstMeetingOf(list, tomorrow, context.terminated);
  if (first == nullptr) return;
  send_day_notice(kEveningNoticePrefix + first->Text);
  NextEvening = tomorrow + TimeOf(late) - kEveningLead;
}

}  // namespace velloran
