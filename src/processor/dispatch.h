// The dispatch of due notices, run by the in-window steps of a pass: the
// pending meeting reminders (HandleNotify) and the remembered tasks
// (DispatchTasks). Each list is walked from its last entry to its first;
// once the thread is asked to stop, the remaining entries are passed over.
#pragma once

#include "notify/dispatchrules.h"
#include "notify/notifylist.h"
#include "notify/tasklist.h"
#include "processor/passstep.h"
#include "processor/processorcontext.h"

namespace velloran {

// Log texts.
inline constexpr char kHandleNotifyCountLog[] = "HandleNotify cnt:";
inline constexpr char kHandleNotifyExitLog[] = "HandleNotify - Exit";
inline constexpr char kAlreadyNotifiedLog[] = " Already Notified";
inline constexpr char kCheckTimesLog[] = "Check Times:";
inline constexpr char kFailedDeleteNotificationLog[] = "Failed Delete Notification";

// A reminder's "Check Times:" line is logged from an hour before it falls
// due. Logged at every pass for every pending reminder, the line filled the
// log with repeats (over 600 lines a pass with a large calendar), pushing
// out within the hour everything the log had kept.
inline constexpr TDateTime kCheckTimesLoggedAhead = kOneHour;

class TDispatch {
 public:
  TDispatch(const ProcessorContext& context, TNotifyList& notify_list, TTaskList& task_list);

  // Sends the due meeting reminders through `send_meeting_notice` (the
  // entry's text as subject; a failed send may be tried again until the
  // meeting starts) while `meeting_notify` (the switch MeetingNotify) is on,
  // and removes stale entries. Logs
  // "HandleNotify cnt:<count>", then for each entry, with the clock as read
  // at the start and again after each send:
  // - not notified and more than a minute late: "<text> Already Notified"
  //   (once: the entry is marked notified and never sent);
  // - not notified, while the switch is on: "Check Times:<NotifyAt> <= <now
  //   + 2 minutes>" (date and time texts; logged from an hour before
  //   NotifyAt on); sent and marked when NotifyAt is
  //   not later than that. A reminder is marked before it is sent, so the
  //   dispatch does not repeat a failed send. With the switch off the entry
  //   is left as it is, so switching on again resumes the reminders still
  //   ahead;
  // - NotifyAt more than 6 hours past or more than 2 days ahead: removed.
  // Ends with "HandleNotify - Exit".
  void HandleNotify(bool meeting_notify, const NoticeSender& send_meeting_notice);

  // Sends the due notices of the remembered tasks through
  // `send_task_notice` (the entry's text as subject), by the switches:
  // 1. TaskNotify: the task-reminder notice, once, when NoticeTime has come
  //    (Notified, NotifiedAt set);
  // 2. TaskPreNotify: the pre-due notice, once, from the day before DueDay
  //    (PreNotified, NotifiedAt set);
  // 3. TaskReminder: once DueDay has come, a reminder whenever NextReminder
  //    has passed (strictly), NextReminder then moving to now plus the
  //    period of TaskRemindPeriod. An unknown period counts as daily and is
  //    repaired: the host's setting becomes 2 (once a call).
  // The rules are checked at one reading of the clock; when several fall
  // due for a task, its text goes out once and each of them records it as
  // sent. A complete task gets no notice. Its entry is removed once its
  // DueDay is more than two days past. The flags are set before the send,
  // so the dispatch does not repeat a failed send.
  // A failed send may be tried again until `retry_until` (the end of the
  // day's window).
  void DispatchTasks(TaskNoticeSwitches switches, TDateTime retry_until,
                     const NoticeSender& send_task_notice);

 private:
  void SendDueTaskNotices(TTaskEvent& task, TaskNoticeSwitches& switches, TDateTime retry_until,
                          const NoticeSender& send);
  TDateTime RemindPeriodOf(TaskNoticeSwitches& switches);

  const ProcessorContext& context_;
  TNotifyList& notify_list_;
  TTaskList& task_list_;
};

}  // namespace velloran
