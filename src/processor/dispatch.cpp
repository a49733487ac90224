/*
 * Walks the pending meeting reminders and the remembered tasks from the last entry to the first,
 * and hands each due notice to a sender given by the caller. Walking downward lets Delete(index)
 * remove the current entry while the lower indices still to visit stay in place. Entries are
 * marked before their send, so a failed send is not repeated here. The processor context supplies
 * the clock, the log, the stop request and the host, whose remind-period setting RemindPeriodOf
 * repairs.
 */
#include "processor/dispatch.h"

#include <exception>
#include <string>

#include "notify/readablenotice.h"

namespace velloran {

TDispatch::TDispatch(const ProcessorContext& context, TNotifyList& notify_list,
                     TTaskList& task_list)
    : context_(context), notify_list_(notify_list), task_list_(task_list) {}

void TDispatch::HandleNotify(bool meeting_notify, const NoticeSender& send_meeting_notice) {
  const Clock& clock = context_.clock;
  context_.WriteLog(kHandleNotifyCountLog + std::to_string(notify_list_.Count()));
  std::string check_times;
  // One reading of the clock serves the checks of every entry (they take
  // well under a millisecond), and a new one follows a send, which may take
  // a while.
  TDateTime now = clock.Now();
  for (int index = notify_list_.Count() - 1; index >= 0; --index) {
    if (context_.StopRequested()) break;
    TEventItem& entry = *notify_list_.Object(index);
    // A reminder already missed is marked without a send, so it never goes out late.
    if (!entry.Notified && ReminderMissed(entry.NotifyAt, now)) {
      context_.WriteLog(entry.Text + kAlreadyNotifiedLog);
      entry.Notified = true;
    }
    if (meeting_notify && !entry.Notified) {
      const TDateTime latest = now + kReminderLead;
      // Only within an hour of NotifyAt is the line logged: with NotifyAt 10:30, a pass at 9:45
      // logs it and one at 9:00 does not.
      if (entry.NotifyAt <= now + kCheckTimesLoggedAhead) {
        check_times.assign(kCheckTimesLog);
        AppendDateTimeText(check_times, entry.NotifyAt);
        check_times += " <= ";
        AppendDateTimeText(check_times, latest);
        context_.WriteLog(check_times);
      }
      // With now at 10:00 and latest at 10:02, a NotifyAt of 10:01 is sent in this pass and one of
      // 10:05 waits.
      if (entry.NotifyAt <= latest) {
        entry.Notified = true;
        send_meeting_notice(TNotice{
            NoticeKind::kMeeting, entry.Text,
            entry.Facts ? ReadableMeetingText(*entry.Facts, entry.Start, now) : "", entry.Start});
        now = clock.Now();
      }
    }
    // Checked even for unsent entries, and against the clock as re-read after any send; a failing
    // Delete is logged and the walk goes on.
    if (ReminderOutOfRange(entry.NotifyAt, now)) {
      try {
        notify_list_.Delete(index);
      } catch (const std::exception&) {
        context_.WriteLog(kFailedDeleteNotificationLog);
      }
    }
  }
  context_.WriteLog(kHandleNotifyExitLog);
}

void TDispatch::DispatchTasks(TaskNoticeSwitches switches, TDateTime retry_until,
                              const NoticeSender& send_task_notice) {
  for (int index = task_list_.Count() - 1; index >= 0; --index) {
    if (context_.StopRequested()) break;
    TTaskEvent& task = *task_list_.Object(index);
    if (!task.Complete) SendDueTaskNotices(task, switches, retry_until, send_task_notice);
    // Checked for complete tasks too, so finished entries leave the list whatever their state.
    if (TaskEntryFinished(task, context_.clock.Now())) task_list_.Delete(index);
  }
}

void TDispatch::SendDueTaskNotices(TTaskEvent& task, TaskNoticeSwitches& switches,
                                   TDateTime retry_until, const NoticeSender& send) {
  // Every rule that falls due records its notice; the task's text goes out
  // once however many of them fell due in this pass.
  const TDateTime now = context_.clock.Now();
  bool due = false;
  if (switches.TaskNotify && !task.Notified && TaskReminderDue(task, now)) {
    task.Notified = true;
    task.NotifiedAt = now;
    due = true;
  }
  if (switches.TaskPreNotify && !task.PreNotified && PreDueNoticeDue(task, now)) {
    task.PreNotified = true;
    task.NotifiedAt = now;
    due = true;
  }
  if (switches.TaskReminder && TaskIsDue(task, now)) {
    const TDateTime period = RemindPeriodOf(switches);
    if (PastDueReminderDue(task, now)) {
      // Counted from now, not from the old NextReminder: with a daily period, a reminder sent
      // Monday at 9:40 next falls due after Tuesday at 9:40.
      task.NextReminder = now + period;
      due = true;
    }
  }
  if (due) {
    send(TNotice{NoticeKind::kTask, task.Text,
                 ReadableTaskText(TaskSubjectOf(task), task.DueDay, now), retry_until});
  }
}

// `switches` is the copy DispatchTasks got by value, so a repair here holds for the later tasks of
// the same call and the host is told only once a call.
TDateTime TDispatch::RemindPeriodOf(TaskNoticeSwitches& switches) {
  if (const std::optional<TDateTime> period = RemindPeriod(switches.TaskRemindPeriod)) {
    return *period;
  }
  switches.TaskRemindPeriod = kDefaultRemindPeriod;
  context_.host.SetTaskRemindPeriod(kDefaultRemindPeriod);
  return *RemindPeriod(kDefaultRemindPeriod);
}

}  // namespace velloran
