// When notices fall due and when entries are done with: the rules the
// dispatch applies to the pending meeting reminders and the remembered
// tasks. Every time is a date-time; `now` is read by the caller.
#pragma once

#include <cstdint>
#include <optional>

#include "core/datetime.h"
#include "notify/memoryitems.h"

namespace velloran {

// The task settings the dispatch reads.
struct TaskNoticeSwitches {
  bool TaskNotify = false;     // the task-reminder notice
  bool TaskPreNotify = false;  // the notice a day before
  bool TaskReminder = false;   // repeated reminders once due
  // 0 every hour, 1 twice a day, 2 daily, 3 weekly.
  int32_t TaskRemindPeriod = 2;
};

// A reminder is sent up to two minutes before its time ...
inline constexpr TDateTime kReminderLead = 2 * kOneMinute;
// ... and given up once it is more than a minute late.
inline constexpr TDateTime kReminderGrace = kOneMinute;
// A meeting entry goes 6 hours after its reminder time, or at once when its
// reminder lies more than two days ahead.
inline constexpr TDateTime kReminderKept = 0.25;
inline constexpr TDateTime kReminderFarthestAhead = 2.0;
// A complete task's entry goes once its due day is more than two days past.
inline constexpr TDateTime kFinishedTaskKept = 2.0;
// What an unknown TaskRemindPeriod becomes.
inline constexpr int32_t kDefaultRemindPeriod = 2;

// The reminder is more than a minute late: it is given up.
inline bool ReminderMissed(TDateTime notify_at, TDateTime now) {
  return now - kReminderGrace >= notify_at;
}
// The reminder falls due within the next two minutes (or is due already).
inline bool ReminderDue(TDateTime notify_at, TDateTime now) {
  return notify_at <= now + kReminderLead;
}
// The entry can no longer fall due: its reminder is more than 6 hours past
// or more than two days ahead.
inline bool ReminderOutOfRange(TDateTime notify_at, TDateTime now) {
  return now - kReminderKept > notify_at || now + kReminderFarthestAhead < notify_at;
}

// The task-reminder notice is due once NoticeTime has come.
inline bool TaskReminderDue(const TTaskEvent& task, TDateTime now) {
  return task.NoticeTime <= now;
}
// The pre-due notice is due from the day before the due day on (not a day
// before the task's own alarm, which may lie days before its due date).
inline bool PreDueNoticeDue(const TTaskEvent& task, TDateTime now) {
  return task.DueDay - 1.0 <= now;
}
// The task is due or past due.
inline bool TaskIsDue(const TTaskEvent& task, TDateTime now) { return task.DueDay <= now; }
// The next past-due reminder's time has passed (equal is not passed).
inline bool PastDueReminderDue(const TTaskEvent& task, TDateTime now) {
  return task.NextReminder < now;
}
// The entry of a complete task whose due day is more than two days past.
inline bool TaskEntryFinished(const TTaskEvent& task, TDateTime now) {
  return now - kFinishedTaskKept > task.DueDay && task.Complete;
}

// The time between past-due reminders for a TaskRemindPeriod setting:
// 0 one hour, 1 half a day, 2 one day, 3 seven days; nothing for any other
// value (the dispatch then uses one day and sets the setting to 2).
std::optional<TDateTime> RemindPeriod(int32_t setting);

}  // namespace velloran
