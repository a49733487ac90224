#include "processor/dispatch.h"

#include <exception>
#include <string>

namespace velloran {
namespace {

// The time between past-due reminders; repairs an unknown setting.
TDateTime PeriodOf(TaskNoticeSwitches& switches,
                   const std::function<void(int32_t)>& set_remind_period) {
  if (const std::optional<TDateTime> period = RemindPeriod(switches.TaskRemindPeriod)) {
    return *period;
  }
  switches.TaskRemindPeriod = kDefaultRemindPeriod;
  set_remind_period(kDefaultRemindPeriod);
  return *RemindPeriod(kDefaultRemindPeriod);
}

void SendDueTaskNotices(TTaskEvent& task, TaskNoticeSwitches& switches, const Clock& clock,
                        const NoticeSender& send,
                        const std::function<void(int32_t)>& set_remind_period) {
  if (switches.TaskNotify && !task.Notified) {
    const TDateTime now = clock.Now();
    if (TaskReminderDue(task, now)) {
      task.Notified = true;
      task.NotifiedAt = now;
      send(task.Text);
    }
  }
  if (switches.TaskPreNotify && !task.PreNotified) {
    const TDateTime now = clock.Now();
    if (PreDueNoticeDue(task, now)) {
      task.PreNotified = true;
      task.NotifiedAt = now;
      send(task.Text);
    }
  }
  if (switches.TaskReminder) {
    const TDateTime now = clock.Now();
    if (TaskIsDue(task, now)) {
      const TDateTime period = PeriodOf(switches, set_remind_period);
      if (PastDueReminderDue(task, now)) {
        task.NextReminder = now + period;
        send(task.Text);
      }
    }
  }
}

}  // namespace

void HandleNotify(TNotifyList& list, const PassStepContext& context,
                  const NoticeSender& send_meeting_notice) {
  const Clock& clock = context.clock;
  context.write_log(kHandleNotifyCountLog + std::to_string(list.Count()));
  for (int index = list.Count() - 1; index >= 0; --index) {
    if (context.terminated()) break;
    TEventItem& entry = *list.Object(index);
    if (ReminderMissed(entry.NotifyAt, clock.Now())) {
      context.write_log(entry.Text + kAlreadyNotifiedLog);
      entry.Notified = true;
    }
    if (!entry.Notified) {
      const TDateTime latest = clock.Now() + kReminderLead;
      context.write_log(kCheckTimesLog + DateTimeText(entry.NotifyAt) +
                        " <= " + DateTimeText(latest));
      if (entry.NotifyAt <= latest) {
        entry.Notified = true;
        send_meeting_notice(entry.Text);
      }
    }
    if (ReminderOutOfRange(entry.NotifyAt, clock.Now())) {
      try {
        list.Delete(index);
      } catch (const std::exception&) {
        context.write_log(kFailedDeleteNotificationLog);
      }
    }
  }
  context.write_log(kHandleNotifyExitLog);
}

void DispatchTasks(TTaskList& list, TaskNoticeSwitches& switches, const PassStepContext& context,
                   const NoticeSender& send_task_notice,
                   const std::function<void(int32_t)>& set_remind_period) {
  for (int index = list.Count() - 1; index >= 0; --index) {
    if (context.terminated()) break;
    TTaskEvent& task = *list.Object(index);
    if (!task.Complete) {
      SendDueTaskNotices(task, switches, context.clock, send_task_notice, set_remind_period);
    }
    if (TaskEntryFinished(task, context.clock.Now())) list.Delete(index);
  }
}

}  // namespace velloran
